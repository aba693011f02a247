// Builds and evaluates the workload rows (a JSON file of workload_book.py) in
// HyperFormula, a few times in one process; prints each time and the median.
//     node hyperformula_run.js ROWS.json [runs]
const fs = require("fs");
const { HyperFormula } = require("hyperformula");

const rows = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const runs = Math.max(1, parseInt(process.argv[3] || "3", 10));
const times = [];
let check = 0;
for (let i = 0; i < runs; ++i) {
  const data = rows.map((r) => r.slice());
  const start = process.hrtime.bigint();
  const hf = HyperFormula.buildFromArray(data, { licenseKey: "gpl-v3" });
  const values = hf.getSheetValues(0);
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  check = values.reduce((sum, r) => sum + r[6], 0);
  hf.destroy();
  times.push(ms);
  console.log(`run ${i + 1}: ${ms.toFixed(1)} ms`);
}
times.sort((a, b) => a - b);
console.log(`sum of G: ${check.toFixed(2)}`);
console.log(`median: ${times[Math.floor(times.length / 2)].toFixed(1)} ms`);
console.log(`peak: ${(process.resourceUsage().maxRSS / 1024).toFixed(1)} MB`);
