// The tool server driven by the MCP TypeScript SDK's Client over its
// StdioClientTransport, which starts `tessarolune --mcp` as a child process.
//
// Sections: setup and helpers; connect and list; each tool against the
// command-line modes; tags on a copy; unknown tool.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ErrorCode, LATEST_PROTOCOL_VERSION, McpError } from "@modelcontextprotocol/sdk/types.js";

// ---- setup and helpers -----------------------------------------------------

const PROGRAM = process.env.QX_PROGRAM;
const SOURCE = process.env.QX_SOURCE_DIR;
assert.ok(PROGRAM && SOURCE, "QX_PROGRAM and QX_SOURCE_DIR must be set");
const MODEL = path.join(SOURCE, "tests", "analysis", "fixtures", "model.xlsx");
const TOOLS = JSON.parse(readFileSync(path.join(SOURCE, "resources", "mcp", "tools.json"), "utf8"));

// Standard output of a command-line mode.
function cli(...args) {
  return execFileSync(PROGRAM, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// Runs a scenario on a connected client; `wire` records every message both ways.
async function run(scenario) {
  // The whole environment, so the sanitizer settings reach the server too.
  const transport = new StdioClientTransport({ command: PROGRAM, args: ["--mcp"], env: { ...process.env }, stderr: "pipe" });
  const wire = [];
  transport.onmessage = (message) => wire.push(["in", message]);
  const send = transport.send.bind(transport);
  transport.send = (message, options) => { wire.push(["out", message]); return send(message, options); };
  const client = new Client({ name: "tessarolune-node-test", version: "1.0.0" });
  await client.connect(transport);
  try {
    return await scenario(client, wire);
  } finally {
    await client.close();
  }
}

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

// JSON with object members sorted, so two documents compare whatever their member order.
function canonical(value) {
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === "object") {
    return Object.fromEntries(Object.keys(value).sort().map((k) => [k, canonical(value[k])]));
  }
  return value;
}

function withTempDir(body) {
  const dir = mkdtempSync(path.join(tmpdir(), "qx-mcp-node-"));
  return body(dir).finally(() => rmSync(dir, { recursive: true, force: true }));
}

// ---- connect and list ------------------------------------------------------

test("connects with the SDK's own protocol version and lists the seven tools", async () => {
  const { listed, wire, server, caps } = await run(async (client, wire) => {
    await client.ping();
    return { listed: await client.listTools(), wire, server: client.getServerVersion(), caps: client.getServerCapabilities() };
  });
  const init = wire.find(([way, m]) => way === "out" && m.method === "initialize")[1];
  assert.equal(init.params.protocolVersion, LATEST_PROTOCOL_VERSION);
  const reply = wire.find(([way, m]) => way === "in" && m.id === init.id)[1];
  // The SDK's own version when the server implements it, else the server's newest.
  const serverVersions = ["2024-11-05", "2025-06-18"];
  assert.equal(reply.result.protocolVersion,
               serverVersions.includes(LATEST_PROTOCOL_VERSION) ? LATEST_PROTOCOL_VERSION : serverVersions.at(-1));
  assert.deepEqual(server, { name: "tessarolune", version: "0.1.0" });
  assert.deepEqual(caps, { tools: {} });

  assert.deepEqual(listed.tools.map((t) => t.name), TOOLS.map((t) => t.name));
  assert.equal(listed.tools.length, 7);
  listed.tools.forEach((got, i) => {
    assert.equal(got.description, TOOLS[i].description);
    assert.deepEqual(got.inputSchema, TOOLS[i].inputSchema);
  });
});

// ---- each tool against the command-line modes ------------------------------

test("each tool answers what the command-line modes print", () => withTempDir(async (dir) => {
  const calls = {
    kpis: ["export_kpis", { workbook: MODEL }],
    kpis_csv: ["export_kpis", { workbook: MODEL, format: "csv" }],
    kpis_half: ["export_kpis", { workbook: MODEL, min_confidence: 0.5 }],
    statements: ["get_statements", { workbook: MODEL }],
    statements_json: ["get_statements", { workbook: MODEL, format: "json" }],
    builds: ["trace_builds", { workbook: MODEL }],
    cell: ["trace_cell", { workbook: MODEL, sheet: "P&L", cell: "D5" }],
    cell_missing: ["trace_cell", { workbook: MODEL, sheet: "Nope", cell: "D5" }],
    sheets: ["list_sheets", { workbook: MODEL }],
    tags: ["read_tags", { workbook: MODEL }],
  };
  const out = await run(async (client) => {
    const got = {};
    for (const [key, [name, args]] of Object.entries(calls)) {
      got[key] = await client.callTool({ name, arguments: args });
    }
    return got;
  });
  for (const [key, result] of Object.entries(out)) {
    assert.equal(result.isError, key === "cell_missing", key);
  }

  assert.equal(textOf(out.kpis) + "\n", cli("--export-kpis", MODEL));
  const csvPath = path.join(dir, "kpis.csv");
  cli("--export-kpis", MODEL, "--out", csvPath);
  assert.equal(textOf(out.kpis_csv), readFileSync(csvPath, "utf8"));
  const records = JSON.parse(textOf(out.kpis));
  assert.ok(records.length > 0);
  assert.deepEqual(JSON.parse(textOf(out.kpis_half)), records.filter((r) => r.confidence >= 0.5));

  assert.equal(textOf(out.statements), cli("--export-statements", MODEL));
  // The tool names the model after the path it was given; the mode calls it "model".
  const ours = JSON.stringify(canonical(JSON.parse(textOf(out.statements_json))));
  const theirs = JSON.stringify(canonical(JSON.parse(cli("--export-statements", MODEL, "--json"))));
  assert.equal(ours.replaceAll(JSON.stringify(MODEL), JSON.stringify("model")), theirs);

  assert.equal(textOf(out.builds), cli("--export-traces", MODEL));
  assert.equal(textOf(out.cell), cli("--trace", MODEL, "P&L", "D5"));
  assert.match(textOf(out.cell_missing), /Nope/);

  const sheets = JSON.parse(textOf(out.sheets));
  assert.deepEqual(sheets.map((s) => s.name), ["P&L", "Balance sheet"]);
  for (const s of sheets) {
    assert.deepEqual(Object.keys(s).sort(), ["cols", "hidden", "name", "rows"]);
    assert.equal(s.hidden, false);
    assert.ok(Number.isInteger(s.rows) && Number.isInteger(s.cols));
  }
  assert.equal(textOf(out.tags), "[]");
}));

// ---- tags on a copy --------------------------------------------------------

test("tags a copy and reads the tags back", () => withTempDir(async (dir) => {
  const copy = path.join(dir, "tagged.xlsx");
  copyFileSync(MODEL, copy);
  const before = readFileSync(MODEL);
  const { tagged, bad, untouched, read, kpis } = await run(async (client) => {
    const tagged = await client.callTool({ name: "tag_cells", arguments: {
      workbook: copy,
      tags: [{ sheet: "P&L", cell: "B2", tag: "revenue", note: "from the TypeScript SDK" },
             { sheet: "P&L", cell: "C5", tag: "earnings" }],
      author: "node-test" } });
    const saved = readFileSync(copy);
    const bad = await client.callTool({ name: "tag_cells", arguments: { workbook: copy, tags: [{ sheet: "P&L", cell: "B3" }] } });
    const untouched = saved.equals(readFileSync(copy));
    const read = await client.callTool({ name: "read_tags", arguments: { workbook: copy } });
    const kpis = await client.callTool({ name: "export_kpis", arguments: { workbook: copy, sheet: "p&l" } });
    return { tagged, bad, untouched, read, kpis };
  });
  assert.ok(!tagged.isError);
  assert.equal(textOf(tagged), "tagged 2 cell(s); workbook now has 2 tag(s)");
  assert.ok(bad.isError);
  assert.equal(textOf(bad), "each tag needs sheet, cell and tag fields");
  assert.ok(untouched, "a refused tag leaves the file byte for byte as it was");

  const tags = JSON.parse(textOf(read));
  assert.deepEqual(tags.map((t) => [t.sheet, t.cell, t.tag, t.note, t.author]), [
    ["P&L", "B2", "revenue", "from the TypeScript SDK", "node-test"],
    ["P&L", "C5", "earnings", null, "node-test"]]);
  assert.ok(tags.every((t) => t.created));
  assert.ok(JSON.parse(textOf(kpis)).some((r) => (r.tags ?? []).includes("revenue")));
  assert.deepEqual(readFileSync(MODEL), before, "the fixture itself is untouched");
}));

// ---- unknown tool ----------------------------------------------------------

test("an unknown tool comes back as an error the SDK raises", async () => {
  const { raised, missing } = await run(async (client) => {
    let raised = null;
    try {
      await client.callTool({ name: "no_such_tool", arguments: { workbook: MODEL } });
    } catch (error) {
      raised = error;
    }
    // The workbook is asked for before the name is looked at.
    const missing = await client.callTool({ name: "no_such_tool", arguments: {} });
    return { raised, missing };
  });
  assert.ok(raised instanceof McpError, `expected an McpError, got ${raised}`);
  assert.equal(raised.code, ErrorCode.InvalidParams);
  assert.equal(raised.code, -32602);
  assert.match(raised.message, /unknown tool: no_such_tool$/);
  assert.ok(missing.isError);
  assert.equal(textOf(missing), "missing required argument: workbook");
});
