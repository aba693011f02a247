// The financial model (a JSON file of financial_model.py) in HyperFormula: build and evaluate
// it, recalculate it whole, change one assumption (HyperFormula brings every dependent up to
// date inside setCellContents). Prints the lines bench_financial_model prints.
//     node hyperformula_model.js MODEL.json [runs]
const fs = require("fs");
const { HyperFormula } = require("hyperformula");

const model = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const runs = Math.max(1, parseInt(process.argv[3] || "5", 10));
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];

// Sheets in the file's order, rows copied (HyperFormula keeps what it is given).
const sheets = {};
for (const name of model.order) sheets[name] = model.sheets[name].map((r) => r.slice());
let start = process.hrtime.bigint();
const hf = HyperFormula.buildFromSheets(sheets, { licenseKey: "gpl-v3", smartRounding: false });
console.log(`sheets: ${hf.countSheets()}, formulas: ${model.formulas}`);
console.log(`open: ${ms(start).toFixed(1)} ms (build and evaluate)`);

const full = [];
for (let i = 0; i < runs; ++i) {
  start = process.hrtime.bigint();
  hf.rebuildAndRecalculate();
  full.push(ms(start));
}
console.log(`full recalculation: median ${median(full).toFixed(2)} ms`);

const c = model.change;
const address = { sheet: hf.getSheetId(c.sheet), row: c.row, col: c.col };
const change = [];
for (let i = 0; i < runs; ++i) {
  start = process.hrtime.bigint();
  hf.setCellContents(address, [[c.values[i % c.values.length]]]);
  change.push(ms(start));
}
console.log(`change: median ${median(change).toFixed(3)} ms`);
for (const k of model.checks) {
  const v = hf.getCellValue({ sheet: hf.getSheetId(k.sheet), row: k.row, col: k.col });
  console.log(`check ${k.label}: ${typeof v === "number" ? v.toFixed(6) : JSON.stringify(v)}`);
}
console.log(`peak: ${(process.resourceUsage().maxRSS / 1024).toFixed(1)} MB`);
