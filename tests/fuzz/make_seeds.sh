#!/usr/bin/env bash
# Makes the fuzz targets' seeds (seeds/<target>/) and the packages the entry targets fill
# (templates/), from small files other programs wrote: the workbooks in the repository
# that Excel, LibreOffice, gnumeric and openpyxl saved, LibreOffice's and gnumeric's
# conversions of one of them, clipboard data LibreOffice and gnumeric put out, and replies
# written as the providers document them. Run once; the outputs are committed.
# Usage: tests/fuzz/make_seeds.sh <built tessarolune>   (needs soffice, ssconvert, python3)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
program=$1
seeds="$here/seeds"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$seeds" "$here/templates"
lo_book="$root/tests/corpus/excel/libreoffice_888_example.xlsx"

# The packages: LibreOffice's workbook as it is, the same with a tag sheet our tagger
# added, and LibreOffice's .ods and .xls of it.
cp "$lo_book" "$here/templates/libreoffice.xlsx"
cp "$lo_book" "$here/templates/libreoffice_tags.xlsx"
"$program" --tag "$here/templates/libreoffice_tags.xlsx" Sheet1 B2 revenue "from the fuzz seeds" >/dev/null
(cd "$tmp" && soffice --headless --convert-to ods "$lo_book" >/dev/null 2>&1 && soffice --headless --convert-to xls "$lo_book" >/dev/null 2>&1)
cp "$tmp/libreoffice_888_example.ods" "$here/templates/libreoffice.ods"
ssconvert --export-type=Gnumeric_Excel:excel_biff8 "$root/tests/corpus/excel/arithmetic.xlsx" "$tmp/gnumeric.xls" >/dev/null 2>&1

# The parts of the workbooks other programs saved, by the reader each seeds.
python3 - "$seeds" "$here/templates/libreoffice_tags.xlsx" "$tmp/libreoffice_888_example.ods" \
  "$root"/tests/corpus/excel/{libreoffice_888_example,example,arithmetic,simple_arrays}.xlsx \
  "$root"/tests/files/fixtures/{styled,lo_styled,gn_styled,charts_in,chart_kinds,lo_chart_kinds}.xlsx <<'PY'
import os, re, sys, zipfile
seeds, tagged, ods = sys.argv[1], sys.argv[2], sys.argv[3]
rules = [
    ("xlsx_workbook", r"xl/workbook\.xml$"),
    ("xlsx_sheet_cells", r"xl/worksheets/sheet\d+\.xml$"),
    ("xlsx_sheet_layout", r"xl/worksheets/sheet\d+\.xml$"),
    ("xlsx_shared_strings", r"xl/sharedStrings\.xml$"),
    ("xlsx_styles", r"xl/styles\.xml$"),
    ("xlsx_theme", r"xl/theme/theme\d+\.xml$"),
    ("xlsx_drawing", r"xl/drawings/drawing\d+\.xml$"),
    ("xlsx_relationships", r"\.rels$"),
    ("xlsx_content_types", r"\[Content_Types\]\.xml$"),
    ("xlsx_tag_sheet", r"xl/worksheets/sheet(\d+|QxTags)\.xml$"),
    ("chart_import", r"xl/(charts/chart|drawings/drawing)\d+\.xml$"),
]
def put(target, name, data):
    os.makedirs(os.path.join(seeds, target), exist_ok=True)
    with open(os.path.join(seeds, target, name), "wb") as f:
        f.write(data)
for path in [tagged] + sys.argv[4:]:
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.file_size > 16384:
                continue
            for target, pattern in rules:
                if re.search(pattern, info.filename):
                    name = os.path.basename(path) + "_" + re.sub(r"[^A-Za-z0-9.]+", "_", info.filename)
                    put(target, name, z.read(info))
with zipfile.ZipFile(ods) as z:
    put("ods_content", "libreoffice_content.xml", z.read("content.xml"))
    put("ods_content", "libreoffice_styles.xml", z.read("styles.xml"))
PY
rm -f "$seeds"/xlsx_tag_sheet/libreoffice_888_example.xlsx_*

# The binary workbooks: LibreOffice's and gnumeric's .xls, and .xlsb records.
mkdir -p "$seeds/xls_read" "$seeds/xlsb_read"
cp "$tmp/libreoffice_888_example.xls" "$seeds/xls_read/libreoffice.xls"
cp "$tmp/gnumeric.xls" "$seeds/xls_read/gnumeric.xls"
printf '\x09\x08\x10\x00\x00\x06\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x00\x00' >"$seeds/xls_read/bof_eof"
printf '\x81\x01\x00\x91\x01\x00\x00\x11\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >"$seeds/xlsb_read/sheet_records"
printf '\x09\x1f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf8\x3f\x00\x00\x07\x00\x00\x00\x44\x01\x00\x00\x00\x00\xc0\x00\x00\x00\x00' >"$seeds/xlsb_read/formula_record"

# Delimited text LibreOffice and Python's csv module wrote (first byte: the delimiter).
mkdir -p "$seeds/delimited_text"
(cd "$tmp" && soffice --headless --convert-to csv "$lo_book" >/dev/null 2>&1)
{ printf ','; head -c 8000 "$tmp/libreoffice_888_example.csv"; } >"$seeds/delimited_text/libreoffice.csv"
python3 - "$seeds/delimited_text" <<'PY'
import csv, io, sys
for name, lead, delim in (("python_comma.csv", ",", ","), ("python_semicolon.csv", ";", ";"), ("python_tab.tsv", "\t", "\t")):
    s = io.StringIO()
    w = csv.writer(s, delimiter=delim, lineterminator="\r\n")
    w.writerows([["name", "amount", "note"], ["Ä \"quoted\"", "1.5", "a,b;c\td"], ["", "-2e3", "line\nbreak"], ["x"]])
    open(f"{sys.argv[1]}/{name}", "wb").write((lead + s.getvalue()).encode())
PY

# Clipboard data LibreOffice and gnumeric put out.
mkdir -p "$seeds/clipboard_html" "$seeds/clipboard_xml_spreadsheet"
cp "$root"/tests/files/fixtures/clipboard/*.html "$seeds/clipboard_html/"
cp "$root/tests/files/fixtures/clipboard/libreoffice_block.xml" "$seeds/clipboard_xml_spreadsheet/"

# The formula texts, the Arrow files polars and pyarrow wrote.
mkdir -p "$seeds/formula_parse" "$seeds/formula_eval" "$seeds/arrow_read"
printf '=SUM(A1:B2)' >"$seeds/formula_parse/sum"
printf '=LET(x,2,f,LAMBDA(y,x*y),f(5))' >"$seeds/formula_parse/let_lambda"
printf "='My Sheet'!A1%%&\"a\"\"b\"" >"$seeds/formula_parse/quoted_sheet"
printf "='O''Brien'!A1+My_Sheet.2!B2" >"$seeds/formula_parse/sheet_names"
printf 'LET(x,A1:C3,SUM(x))' >"$seeds/formula_eval/let_range"
printf "IF(Data!A1>2,RIGHT(\"abc\",2),DATE(2024,1,31))&A3" >"$seeds/formula_eval/mixed"

# Market-data reply messages in the stand-in library's form (first byte: 0 history,
# 1 query, 2 field search), shaped as the library's documented schemas.
mkdir -p "$seeds/bbg_reply"
printf '\x00{"securityData":{"security":"IBM US Equity","fieldData":[{"date":"2024-01-02","PX_LAST":150.5},{"date":"2024-01-03","PX_LAST":{"float":"nan"}}]}}' >"$seeds/bbg_reply/history"
printf '\x01{"results":[{"name":"a","values":[1,2.5,"x"]},{"name":"b","values":["2024-01-02",null]}]}' >"$seeds/bbg_reply/query"
printf '\x02{"fieldData":[{"id":"PX_LAST","fieldInfo":{"mnemonic":"PX_LAST","description":"Last Price","datatype":"Float64"}},{"id":"BAD","fieldError":{"message":"unknown"}}]}' >"$seeds/bbg_reply/field_search"

# Tool-server lines as the MCP SDK clients send them.
mkdir -p "$seeds/mcp_line"
printf '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"mcp","version":"0.1.0"}}}' >"$seeds/mcp_line/initialize"
printf '{"jsonrpc":"2.0","method":"notifications/initialized"}' >"$seeds/mcp_line/initialized"
printf '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' >"$seeds/mcp_line/tools_list"
printf '{"jsonrpc":"2.0","id":"a","method":"ping","params":{"x":[1.5e300,-0.0,true,null]}}' >"$seeds/mcp_line/ping"
printf '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"trace_cell","arguments":{"path":"missing.xlsx","sheet":"Sheet1","cell":"B2"}}}' >"$seeds/mcp_line/tools_call"

# The single-instance handshake and path lines a second start sends.
mkdir -p "$seeds/instance_line"
printf 'TESSAROLUNE-OPEN-v1\n/tmp/missing.xlsx\n\n/tmp/other file.csv\r\n' >"$seeds/instance_line/handoff"
printf 'TESSAROLUNE-OPEN-v1\n' >"$seeds/instance_line/handshake_only"

# AI replies as the providers document them (first byte: provider and status).
mkdir -p "$seeds/ai_reply"
printf '\x00{"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"Done."},{"type":"tool_use","id":"toolu_1","name":"run_lua","input":{"code":"return 1"}}],"stop_reason":"tool_use"}' >"$seeds/ai_reply/claude_tool"
printf '\x01{"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":"Hi","tool_calls":[{"id":"call_1","type":"function","function":{"name":"run_lua","arguments":"{\\"code\\":\\"return 1\\"}"}}]},"finish_reason":"tool_calls"}]}' >"$seeds/ai_reply/deepseek_tool"
printf '\x04{"type":"error","error":{"type":"invalid_request_error","message":"bad"}}' >"$seeds/ai_reply/claude_error"
