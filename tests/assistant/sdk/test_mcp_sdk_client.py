"""The tool server driven by a client we did not write: the MCP Python SDK's
ClientSession over its stdio transport, starting `tessarolune --mcp` as a subprocess."""
import asyncio
import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest
from mcp import ClientSession, StdioServerParameters
from mcp.client.stdio import stdio_client
from mcp.shared.exceptions import McpError
from mcp.types import LATEST_PROTOCOL_VERSION

PROGRAM = os.environ["QX_PROGRAM"]
SOURCE = Path(os.environ["QX_SOURCE_DIR"])
MODEL = SOURCE / "tests" / "analysis" / "fixtures" / "model.xlsx"
TOOLS = json.loads((SOURCE / "resources" / "mcp" / "tools.json").read_text())
SERVER_VERSIONS = ["2024-11-05", "2025-06-18"]  # the protocol versions the server implements, oldest first


def cli(*args):
    """Standard output of a command-line mode."""
    done = subprocess.run([PROGRAM, *args], capture_output=True, text=True, check=True)
    return done.stdout


def run(scenario):
    async def main():
        params = StdioServerParameters(command=PROGRAM, args=["--mcp"])
        async with stdio_client(params) as (read, write):
            async with ClientSession(read, write) as session:
                return await scenario(session)
    return asyncio.run(main())


def text_of(result):
    assert len(result.content) == 1 and result.content[0].type == "text"
    return result.content[0].text


def test_connects_and_lists_the_seven_tools():
    async def scenario(session):
        init = await session.initialize()
        # The client's own version when the server implements it, else the server's newest.
        want = LATEST_PROTOCOL_VERSION if LATEST_PROTOCOL_VERSION in SERVER_VERSIONS else SERVER_VERSIONS[-1]
        assert init.protocolVersion == want
        assert init.serverInfo.name == "tessarolune" and init.serverInfo.version == "0.1.0"
        assert init.capabilities.tools is not None
        await session.send_ping()
        return await session.list_tools()

    listed = run(scenario)
    assert [t.name for t in listed.tools] == [t["name"] for t in TOOLS]
    for got, want in zip(listed.tools, TOOLS):
        assert got.description == want["description"]
        assert got.inputSchema == want["inputSchema"]


def test_each_tool_answers_what_the_command_line_modes_print(tmp_path):
    model = str(MODEL)

    async def scenario(session):
        await session.initialize()
        out = {}
        out["kpis"] = await session.call_tool("export_kpis", {"workbook": model})
        out["kpis_csv"] = await session.call_tool("export_kpis", {"workbook": model, "format": "csv"})
        out["kpis_half"] = await session.call_tool("export_kpis", {"workbook": model, "min_confidence": 0.5})
        out["statements"] = await session.call_tool("get_statements", {"workbook": model})
        out["statements_json"] = await session.call_tool("get_statements", {"workbook": model, "format": "json"})
        out["builds"] = await session.call_tool("trace_builds", {"workbook": model})
        out["cell"] = await session.call_tool("trace_cell", {"workbook": model, "sheet": "P&L", "cell": "D5"})
        out["cell_missing"] = await session.call_tool("trace_cell", {"workbook": model, "sheet": "Nope", "cell": "D5"})
        out["sheets"] = await session.call_tool("list_sheets", {"workbook": model})
        return out

    out = run(scenario)
    for key, result in out.items():
        assert result.isError == (key == "cell_missing"), key
    assert text_of(out["kpis"]) + "\n" == cli("--export-kpis", model)
    csv_path = tmp_path / "kpis.csv"
    cli("--export-kpis", model, "--out", str(csv_path))
    assert text_of(out["kpis_csv"]) == csv_path.read_text()
    records = json.loads(text_of(out["kpis"]))
    kept = json.loads(text_of(out["kpis_half"]))
    assert kept == [r for r in records if r["confidence"] >= 0.5]
    assert text_of(out["statements"]) == cli("--export-statements", model)
    ours = json.loads(text_of(out["statements_json"]))
    theirs = json.loads(cli("--export-statements", model, "--json"))
    assert json.dumps(ours, sort_keys=True).replace(json.dumps(model), json.dumps("model")) == \
        json.dumps(theirs, sort_keys=True)
    assert text_of(out["builds"]) == cli("--export-traces", model)
    assert text_of(out["cell"]) == cli("--trace", model, "P&L", "D5")
    assert "Nope" in text_of(out["cell_missing"])
    sheets = json.loads(text_of(out["sheets"]))
    assert [s["name"] for s in sheets] == ["P&L", "Balance sheet"]
    assert all(set(s) == {"cols", "hidden", "name", "rows"} and s["hidden"] is False for s in sheets)


def test_tags_a_copy_and_reads_them_back(tmp_path):
    copy = tmp_path / "tagged.xlsx"
    shutil.copy(MODEL, copy)

    async def scenario(session):
        await session.initialize()
        tagged = await session.call_tool("tag_cells", {
            "workbook": str(copy),
            "tags": [{"sheet": "P&L", "cell": "B2", "tag": "revenue", "note": "from the SDK"},
                     {"sheet": "P&L", "cell": "C5", "tag": "earnings"}],
            "author": "sdk-test"})
        read = await session.call_tool("read_tags", {"workbook": str(copy)})
        kpis = await session.call_tool("export_kpis", {"workbook": str(copy), "sheet": "p&l"})
        return tagged, read, kpis

    tagged, read, kpis = run(scenario)
    assert not tagged.isError and text_of(tagged) == "tagged 2 cell(s); workbook now has 2 tag(s)"
    tags = json.loads(text_of(read))
    assert [(t["sheet"], t["cell"], t["tag"], t["note"], t["author"]) for t in tags] == [
        ("P&L", "B2", "revenue", "from the SDK", "sdk-test"), ("P&L", "C5", "earnings", None, "sdk-test")]
    assert all(t["created"] for t in tags)
    assert any("revenue" in r.get("tags", []) for r in json.loads(text_of(kpis)))


def test_unknown_tool_is_an_error_the_sdk_raises():
    async def scenario(session):
        await session.initialize()
        with pytest.raises(McpError) as raised:
            await session.call_tool("no_such_tool", {"workbook": str(MODEL)})
        missing = await session.call_tool("no_such_tool", {})
        return raised.value, missing

    error, missing = run(scenario)
    assert error.error.code == -32602 and error.error.message == "unknown tool: no_such_tool"
    assert missing.isError and text_of(missing) == "missing required argument: workbook"
