// The tool server as a process: lines written to `tessarolune --mcp`, every reply compared
// byte for byte (framing, the envelope, each method and protocol error, each tool's
// argument checks and results on small workbooks).
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The macro and the text after it are adjacent string literals that the compiler joins, so the
// build has to define QX_BINARY_DIR as a quoted string.
const std::string PROGRAM = QX_BINARY_DIR "/src/tessarolune";
const fs::path MODEL = fs::path(QX_SOURCE_DIR) / "tests/analysis/fixtures/model.xlsx";

struct Served {
    // Stays -1 until the command has run, so an unset result cannot pass for a normal exit with 0.
    int code = -1;
    std::string out, err;
};

// Runs one server process from start to end of input. The whole conversation is written to a file
// first, so the server meets end of file after the last line and the exit code can be checked too.
Served serve(const std::string& input, const fs::path& dir) {
    write_file_text(dir / "in.txt", input);
    Served s;
    // The server starts inside dir, so relative workbook names resolve there. The timeout turns a
    // server that hangs into a failure after 120 seconds, and separate output files keep
    // diagnostics out of the compared replies.
    s.code = run_command("cd '" + dir.string() + "' && timeout 120 '" + PROGRAM + "' --mcp <in.txt >out.txt 2>err.txt");
    s.out = read_file_text(dir / "out.txt");
    s.err = read_file_text(dir / "err.txt");
    return s;
}

// For input that needs no files of its own. The directory can go away on return because Served
// holds the output as strings.
Served serve(const std::string& input) {
    TempDir dir;
    return serve(input, dir.path);
}

// A tools/call line with id 1.
std::string call(const std::string& name, const std::string& arguments) {
    // The arguments are pasted in as raw JSON, which lets a case pass something other than an
    // object, such as [1]. Nothing is escaped here, so callers must supply valid JSON.
    return R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" +
           arguments + "}}\n";
}

// Builds the exact reply line for a finished tool call. The text must already be a quoted JSON
// literal, normally from json_text, and the keys stand in alphabetical order because the server's
// bytes are compared directly.
std::string tool_reply(const std::string& text_json, bool error) {
    return R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":)" + text_json + R"(,"type":"text"}],"isError":)" +
           (error ? "true" : "false") + "}}\n";
}

// A JSON string literal of plain text (the cases hold quotes and line feeds only).
std::string json_text(const std::string& s) {
    // Other control characters would pass through unescaped and make invalid JSON, so a case that
    // needs one must write its literal by hand, as the NUL case near the end does.
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out + "\"";
}

// Sheet1 of 10 rows and 3 columns, then a hidden sheet "Hidden", written by openpyxl.
fs::path sheets_fixture(const fs::path& dir) {
    // Needs python3 with openpyxl. The append call writes below the header row, so Hidden ends up
    // with 2 rows and 4 columns, the figures the list_sheets case expects.
    fs::path book = dir / "sheets.xlsx";
    std::string script =
        "import openpyxl\n"
        "wb = openpyxl.Workbook()\n"
        "ws = wb.active\n"
        "ws.title = 'Sheet1'\n"
        "for r in range(1, 11):\n"
        "    for c in range(1, 4): ws.cell(row=r, column=c, value=r * c)\n"
        "h = wb.create_sheet('Hidden')\n"
        "h.sheet_state = 'hidden'\n"
        "h['B1'], h['C1'], h['D1'] = 'FY2022A', 'FY2023A', 'FY2024E'\n"
        "h.append(['Total revenue', 1000, 1100, 1250])\n"
        "wb.save(" + py_string(book.string()) + ")\n";
    write_file_text(dir / "make.py", script);
    // A non-fatal check: if the script fails, the path is still returned and the calling test goes
    // on to fail on the absent workbook as well.
    EXPECT_EQ(run_command("python3 '" + (dir / "make.py").string() + "'"), 0);
    return book;
}

TEST(McpServer, FramingAndEnvelope) {
    // Each case holds the full input and the full expected output, so an empty second string means
    // that no reply at all may appear. The cases also show that a request without the jsonrpc
    // member is served, and that an id is echoed whatever its type, with object keys sorted:
    // {"z":0,"a":null} comes back as {"a":null,"z":0}.
    struct { std::string in, out; } cases[] = {
        // Version negotiation: a version the server implements is echoed; any other is
        // answered with the newest implemented one not newer than it, else the newest.
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}})" "\n",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"tessarolune","version":"0.1.0"}}})" "\n"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})" "\n",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"tessarolune","version":"0.1.0"}}})" "\n"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"tessarolune","version":"0.1.0"}}})" "\n"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})" "\n",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"tessarolune","version":"0.1.0"}}})" "\n"},
        {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2019-01-01"}})" "\n",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18","serverInfo":{"name":"tessarolune","version":"0.1.0"}}})" "\n"},
        {R"({"id":1,"method":"initialize"})" "\n",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"tessarolune","version":"0.1.0"}}})" "\n"},
        {R"({"id":1,"method":"initialize","params":{"protocolVersion":3}})" "\n",
         R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"tessarolune","version":"0.1.0"}}})" "\n"},
        {R"({"id":7,"method":"ping"})" "\n", R"({"id":7,"jsonrpc":"2.0","result":{}})" "\n"},
        {R"({"id":true,"method":"ping"})" "\n", R"({"id":true,"jsonrpc":"2.0","result":{}})" "\n"},
        {R"({"id":-2.5,"method":"ping"})" "\n", R"({"id":-2.5,"jsonrpc":"2.0","result":{}})" "\n"},
        {R"({"id":{"b":[1,{"z":0,"a":null}]},"method":"ping"})" "\n",
         R"({"id":{"b":[1,{"a":null,"z":0}]},"jsonrpc":"2.0","result":{}})" "\n"},
        {R"({"id":"a","method":"prompts/list"})" "\n", R"({"id":"a","jsonrpc":"2.0","result":{"prompts":[]}})" "\n"},
        {R"({"id":"b","method":"resources/list"})" "\n",
         R"({"id":"b","jsonrpc":"2.0","result":{"resources":[]}})" "\n"},
        // notifications, batches, other values and blank lines: nothing
        {R"({"id":null,"method":"ping"})" "\n" R"({"method":"notifications/initialized"})" "\n"
         R"([{"id":1,"method":"ping"}])" "\n" "   \n\n\t\n42\n\"ping\"\n", ""},
        // a BOM (or two) and CR LF
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"id\":3,\"method\":\"ping\"}\r\n", R"({"id":3,"jsonrpc":"2.0","result":{}})" "\n"},
        {"\xE2\x80\x83 {\"id\":4,\"method\":\"ping\"} \xC2\xA0\n", R"({"id":4,"jsonrpc":"2.0","result":{}})" "\n"},
        // the last line without its line feed
        {R"({"id":5,"method":"ping"})", R"({"id":5,"jsonrpc":"2.0","result":{}})" "\n"},
        {R"({"id":2})" "\n", R"({"error":{"code":-32601,"message":"method not found: "},"id":2,"jsonrpc":"2.0"})" "\n"},
        {R"({"id":2,"method":7})" "\n",
         R"({"error":{"code":-32601,"message":"method not found: "},"id":2,"jsonrpc":"2.0"})" "\n"},
        {R"({"id":2,"method":"Ping"})" "\n",
         R"({"error":{"code":-32601,"message":"method not found: Ping"},"id":2,"jsonrpc":"2.0"})" "\n"},
        {R"({"id":8,"method":"tools/call"})" "\n",
         R"({"error":{"code":-32602,"message":"missing params"},"id":8,"jsonrpc":"2.0"})" "\n"},
        {R"({"id":8,"method":"tools/call","params":{}})" "\n",
         R"({"error":{"code":-32602,"message":"missing tool name"},"id":8,"jsonrpc":"2.0"})" "\n"},
        {R"({"id":8,"method":"tools/call","params":[1]})" "\n",
         R"({"error":{"code":-32602,"message":"missing tool name"},"id":8,"jsonrpc":"2.0"})" "\n"},
    };
    for (const auto& c : cases) {
        // A fresh process for each case, so no state such as a negotiated version carries over to
        // the next.
        Served s = serve(c.in);
        EXPECT_EQ(s.out, c.out) << c.in;
        EXPECT_EQ(s.code, 0) << c.in;
    }
}

// An unparsable line answers -32700 with a null id, and the server goes on.
TEST(McpServer, ParseErrorsThenNormalAnswers) {
    // Four lines go in: plain text, a good request, an object cut off after its comma, and 600
    // open brackets, which is past the nesting limit of 512. The good request in second place
    // shows that the loop survives the first error.
    Served s = serve("not json\n{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\n" + std::string(600, '[') + "\n");
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits the output at line feeds. A tail without a line feed is dropped, so an unfinished
    // last reply shows up as a wrong line count.
    for (size_t nl; (nl = s.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.out.substr(start, nl - start));
    // Fatal, because the checks below index the lines directly.
    ASSERT_EQ(lines.size(), 4u) << s.out;
    // rfind with position 0 can match only at the start, so this is a prefix test. The parser's
    // own wording after the position is left open; column 2 is where "not" departs from the
    // literal null.
    EXPECT_EQ(lines[0].rfind(R"({"error":{"code":-32700,"message":"parse error: at line 1, column 2: )", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(R"("},"id":null,"jsonrpc":"2.0"})"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(lines[2].rfind(R"({"error":{"code":-32700,"message":"parse error: )", 0), 0u) << lines[2];
    // Compared whole, since this message carries no position or parser detail that could vary.
    EXPECT_EQ(lines[3], R"({"error":{"code":-32700,"message":"parse error: nesting deeper than 512"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(s.code, 0);
}

// A number past the double range is a parse error like any other, wherever it stands.
TEST(McpServer, NumbersOutOfRangeAreParseErrors) {
    // The largest double is about 1.8e308, so 1e400 and -1e999 do not fit. The four lines put such
    // a number in an unused parameter, in the id, alone on the line, and in a tool argument.
    const char* lines_in[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":1e400}})",
        R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})",
        "-1e400",
        R"({"id":1,"method":"tools/call","params":{"name":"list_sheets","arguments":{"workbook":"a.xlsx","max_depth":-1e999}}})",
    };
    std::string in;
    // A good ping follows each bad line, so replies alternate: bad line i is answered at index 2i
    // and its ping at 2i + 1. Four bad lines give eight replies.
    for (const char* l : lines_in) in += std::string(l) + "\n" + R"({"id":9,"method":"ping"})" "\n";
    Served s = serve(in);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = s.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.out.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 2 * std::size(lines_in)) << s.out << s.err;
    for (size_t i = 0; i < std::size(lines_in); ++i) {
        EXPECT_EQ(lines[2 * i].rfind(R"({"error":{"code":-32700,"message":"parse error: number overflow parsing ')", 0), 0u)
            << lines[2 * i];
        // The id is null even for the lines that carry a readable id of 1, because the line fails
        // as a whole before any member is used.
        EXPECT_NE(lines[2 * i].find(R"("},"id":null,"jsonrpc":"2.0"})"), std::string::npos) << lines[2 * i];
        EXPECT_EQ(lines[2 * i + 1], R"({"id":9,"jsonrpc":"2.0","result":{}})");
    }
    EXPECT_EQ(s.code, 0);
}

// Input that is not UTF-8 ends the server as the end of input does; what came before is answered.
TEST(McpServer, InvalidUtf8EndsTheLoop) {
    // The byte 0xFF cannot occur in UTF-8. The ping with id 3 is well formed but stands after the
    // bad byte, so it must get no reply, while the exit code is still 0.
    Served s = serve("{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"p\xff\"}\n{\"id\":3,\"method\":\"ping\"}\n");
    EXPECT_EQ(s.out, R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n");
    EXPECT_EQ(s.code, 0);
}

// A line past the cap is answered -32700 without being kept whole, and the next is served.
TEST(McpServer, OverlongLineIsRefusedAndSkipped) {
    TempDir dir;
    // The cap is 64 << 20, or 67108864 bytes. The padding alone is 10 bytes longer than that, so
    // the line is over the cap whatever the surrounding JSON adds.
    std::string big = "{\"id\":1,\"method\":\"ping\",\"pad\":\"" + std::string((64u << 20) + 10, 'x') + "\"}\n";
    Served s = serve(big + "{\"id\":2,\"method\":\"ping\"}\n", dir.path);
    // The id 1 of the long line is not echoed, and the ping after it shows that reading resumed at
    // the next line feed and not somewhere inside the padding.
    EXPECT_EQ(s.out, R"({"error":{"code":-32700,"message":"parse error: line longer than 67108864 bytes"},"id":null,"jsonrpc":"2.0"})"
                     "\n" R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n");
}

TEST(McpServer, ToolListIsVerbatim) {
    Served s = serve(R"({"id":1,"method":"tools/list"})" "\n");
    std::string tools = read_file_text(fs::path(QX_SOURCE_DIR) / "resources/mcp/tools.json");
    // The peer check: Python's json module reads the reply and finds the resource's definitions.
    TempDir dir;
    write_file_text(dir.path / "reply.json", s.out);
    // Comparing parsed values ignores spacing and key order but not the order of the tools, which
    // the list of names pins as well. Index 3 is trace_cell and index 0 is export_kpis. The byte
    // layout is checked separately afterwards.
    std::string script =
        "import json\n"
        "reply = json.loads(open(" + py_string((dir.path / "reply.json").string()) + ").read())\n"
        "want = json.load(open(" + py_string((fs::path(QX_SOURCE_DIR) / "resources/mcp/tools.json").string()) + "))\n"
        "assert reply['result']['tools'] == want, 'tools differ'\n"
        "names = [t['name'] for t in reply['result']['tools']]\n"
        "assert names == ['export_kpis','get_statements','trace_builds','trace_cell','tag_cells','read_tags','list_sheets'], names\n"
        "t = reply['result']['tools'][3]['inputSchema']\n"
        "assert t['required'] == ['workbook','sheet','cell'], t\n"
        "assert reply['result']['tools'][0]['inputSchema']['properties']['format']['enum'] == ['json','ndjson','csv']\n";
    write_file_text(dir.path / "check.py", script);
    std::string out;
    // Standard error is merged into the captured output so that the text of a failed Python
    // assertion appears in the test message.
    EXPECT_EQ(run_command("python3 '" + (dir.path / "check.py").string() + "' 2>&1", &out), 0) << out;
    // Compact, sorted, one line.
    EXPECT_EQ(s.out.find('\n'), s.out.size() - 1);
    EXPECT_EQ(s.out.rfind(R"({"id":1,"jsonrpc":"2.0","result":{"tools":[{"description":"Auto-detect KPI)", 0), 0u) << s.out;
    // The raw string needs the delimiter x because the text itself contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_NE(s.out.find(R"x("inputSchema":{"properties":{"format":{"description":"Output format (default json)","enum":["json","ndjson","csv"],"type":"string"})x"),
              std::string::npos);
    EXPECT_FALSE(tools.empty());
}

TEST(McpServer, ArgumentAndFileErrors) {
    TempDir dir;
    fs::path book = sheets_fixture(dir.path);
    fs::path broken = dir.path / "broken.xlsx";
    // The name ends in .xlsx and the file exists, so the call gets past those checks and fails
    // where the contents are read.
    write_file_text(broken, "not a zip");
    const std::string b = book.string();
    // The foo cases show the order of the checks: first the workbook argument, then whether the
    // file exists, then the tool name. Only with a real workbook does foo give the protocol error
    // -32602; a failure in the earlier steps is a normal result with isError true. A workbook of
    // the wrong type counts as absent.
    struct { std::string in, out; } cases[] = {
        {call("foo", "{}"), tool_reply(json_text("missing required argument: workbook"), true)},
        {call("export_kpis", "[1]"), tool_reply(json_text("missing required argument: workbook"), true)},
        {call("list_sheets", R"({"workbook":3})"), tool_reply(json_text("missing required argument: workbook"), true)},
        {call("foo", R"({"workbook":"/nope.xlsx"})"), tool_reply(json_text("no such workbook: /nope.xlsx"), true)},
        {call("foo", R"({"workbook":")" + b + R"("})"),
         R"({"error":{"code":-32602,"message":"unknown tool: foo"},"id":1,"jsonrpc":"2.0"})" "\n"},
        {call("trace_cell", R"({"workbook":")" + b + R"(","sheet":"Sheet1"})"),
         tool_reply(json_text("trace_cell needs sheet and cell arguments"), true)},
        {call("trace_builds", R"({"workbook":")" + b + R"(","period":"xyz"})"),
         tool_reply(json_text("couldn't parse period xyz (try \"Q2 27\", \"FY27\", \"+3q\")"), true)},
        {call("export_kpis", R"({"workbook":")" + b + R"(","sheet":"zzz"})"),
         tool_reply(json_text("no sheet named zzz; workbook has [\"Sheet1\", \"Hidden\"]"), true)},
        {call("tag_cells", R"({"workbook":")" + b + R"("})"),
         tool_reply(json_text("missing required argument: tags (array)"), true)},
        {call("list_sheets", R"({"workbook":")" + b + R"("})"),
         tool_reply(json_text("[\n  {\n    \"cols\": 3,\n    \"hidden\": false,\n    \"name\": \"Sheet1\",\n    \"rows\": 10\n  },\n"
                              "  {\n    \"cols\": 4,\n    \"hidden\": true,\n    \"name\": \"Hidden\",\n    \"rows\": 2\n  }\n]"),
                    false)},
        {call("read_tags", R"({"workbook":")" + b + R"("})"), tool_reply(json_text("[]"), false)},
    };
    // Each run starts in a temporary directory of its own, not in the one holding the fixture, so
    // the workbook has to be named by its full path.
    for (const auto& c : cases) EXPECT_EQ(serve(c.in).out, c.out) << c.in;

    // Compared by prefix, because the reason after the path comes from the loader and is not fixed
    // here.
    Served loaded = serve(call("list_sheets", R"({"workbook":")" + broken.string() + R"("})"));
    EXPECT_EQ(loaded.out.rfind(R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"couldn't load )" + broken.string() + ": ", 0), 0u)
        << loaded.out;
    EXPECT_NE(loaded.out.find(R"("isError":true)"), std::string::npos);
}

// A trace of a missing sheet or a bad reference is an error result, not a success.
TEST(McpServer, TraceFailuresAreErrors) {
    const std::string m = MODEL.string();
    // The five calls share id 1, so replies are told apart by their order. They cover a sheet that
    // does not exist, a row number of 0, a good cell, and the same good cell with two unusable
    // depths.
    Served s = serve(call("trace_cell", R"({"workbook":")" + m + R"(","sheet":"Nope","cell":"B2"})") +
                     call("trace_cell", R"({"workbook":")" + m + R"(","sheet":"P&L","cell":"B0"})") +
                     call("trace_cell", R"({"workbook":")" + m + R"(","sheet":"P&L","cell":"D5"})") +
                     call("trace_cell", R"({"workbook":")" + m + R"(","sheet":"P&L","cell":"D5","max_depth":-1})") +
                     call("trace_cell", R"({"workbook":")" + m + R"(","sheet":"P&L","cell":"D5","max_depth":2.5})"));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = s.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.out.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 5u) << s.out;
    EXPECT_NE(lines[0].find(R"("isError":true)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("no sheet named"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("isError":true)"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(R"("isError":false)"), std::string::npos) << lines[2];
    // Comparing with the reply that had no max_depth shows that the bad value is ignored and not
    // reported as an error.
    EXPECT_EQ(lines[3], lines[2]);  // negative and fractional depths take the default
    EXPECT_EQ(lines[4], lines[2]);
}

// Tags: an empty list, a bad element that leaves the file byte for byte, one tag, read back.
TEST(McpServer, TagCellsAndReadTags) {
    TempDir dir;
    fs::path book = dir.path / "m.xlsx";
    // tag_cells writes into the workbook, so the test works on a copy and leaves the shared
    // fixture as it was.
    fs::copy_file(MODEL, book);
    const std::string b = book.string();
    Served s = serve(call("tag_cells", R"({"workbook":")" + b + R"(","tags":[]})"), dir.path);
    EXPECT_EQ(s.out, tool_reply(json_text("tagged 0 cell(s); workbook now has 0 tag(s)"), false));
    // Read after the call with the empty list, so the comparison below measures just the refused
    // call, whatever the first one did to the file.
    std::string before = read_file_text(book);
    // The first element is valid and the second lacks its tag. The list must be refused as a
    // whole, without the good element being written first.
    s = serve(call("tag_cells", R"({"workbook":")" + b +
                                    R"(","tags":[{"sheet":"P&L","cell":"B2","tag":"x"},{"sheet":"P&L","cell":"C2"}]})"),
              dir.path);
    EXPECT_EQ(s.out, tool_reply(json_text("each tag needs sheet, cell and tag fields"), true));
    // EXPECT_TRUE on the comparison keeps a failure from printing two binary workbooks, as
    // EXPECT_EQ would.
    EXPECT_TRUE(read_file_text(book) == before) << "the refused call changed the file";
    // Both calls go to one process in this order, so the read must see what the call just before
    // it tagged.
    s = serve(call("tag_cells", R"({"workbook":")" + b + R"(","tags":[{"sheet":"P&L","cell":"B2","tag":"revenue","note":"n"}]})") +
              call("read_tags", R"({"workbook":")" + b + R"("})"),
              dir.path);
    size_t nl = s.out.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(s.out.substr(0, nl + 1), tool_reply(json_text("tagged 1 cell(s); workbook now has 1 tag(s)"), false));
    // The tag list is JSON carried inside a JSON string, so its quotes and line feeds show up as
    // backslash sequences, and the raw strings below match those characters literally.
    std::string tags = s.out.substr(nl + 1);
    // The call named no author, so the server filled in agent itself.
    EXPECT_NE(tags.find(R"(\"author\": \"agent\")"), std::string::npos) << tags;
    // The search stops at the opening quote of the created value, which differs from run to run.
    EXPECT_NE(tags.find(R"(\"cell\": \"B2\",\n    \"created\": \")"), std::string::npos) << tags;
    EXPECT_NE(tags.find(R"(\"note\": \"n\",\n    \"sheet\": \"P&L\",\n    \"tag\": \"revenue\")"), std::string::npos) << tags;
}

// The tools read only regular spreadsheet files: never the system's own files, a device,
// a pipe or a folder, whatever the name or a link says; each gets a tool error, and the
// server goes on at once.
TEST(McpServer, ToolsReadOnlyRegularSpreadsheetFiles) {
    TempDir dir;
    // The link has an accepted ending, so a check of the name alone would let it through. Its
    // target is what must be refused.
    fs::create_symlink("/proc/self/environ", dir.path / "env.csv");
    fs::create_symlink("/dev/zero", dir.path / "zero.csv");
    // A folder with a spreadsheet name also passes the name check and has to be caught by its file
    // type.
    fs::create_directory(dir.path / "folder.xlsx");
    // Opening a pipe for reading normally blocks until something writes to it, and nothing does
    // here. The server must look at the file type before opening, or it would hang until the
    // timeout.
    ASSERT_EQ(run_command("mkfifo '" + (dir.path / "pipe.csv").string() + "'"), 0);
    const std::string d = dir.path.string();
    const std::string NOT_SPREADSHEET =
        ": not a spreadsheet file (the name must end in .xlsx, .xlsm, .xlsb, .xls, .ods, .csv, .tsv or .txt)";
    const std::string SYSTEM = ": files under /proc, /sys and /dev are never read";
    // The name is judged first: /dev/zero has no accepted ending and gets the name message, while
    // zero.csv, a link to it, gets the system message. The extra text starts with a comma because
    // it is pasted in after the workbook value.
    struct Case {
        std::string tool, path, extra, reason;
    } cases[] = {
        {"trace_cell", "/proc/self/environ", R"(,"sheet":"environ","cell":"A1")", NOT_SPREADSHEET},
        {"list_sheets", "/etc/passwd", "", NOT_SPREADSHEET},
        {"list_sheets", "/dev/zero", "", NOT_SPREADSHEET},
        {"list_sheets", "/dev/urandom", "", NOT_SPREADSHEET},
        {"trace_cell", d + "/env.csv", R"(,"sheet":"env","cell":"A1")", SYSTEM},
        {"list_sheets", d + "/zero.csv", "", SYSTEM},
        {"list_sheets", d + "/pipe.csv", "", ": not a regular file"},
        {"get_statements", d + "/folder.xlsx", "", ": not a regular file"},
        {"read_tags", d + "/zero.csv", "", SYSTEM},
        {"read_tags", d + "/pipe.csv", "", ": not a regular file"},
        {"tag_cells", d + "/env.csv", R"(,"tags":[{"sheet":"S","cell":"A1","tag":"t"}])", SYSTEM},
        {"export_kpis", "/proc/self/environ", "", NOT_SPREADSHEET},
    };
    std::string in;
    // One process gets the whole series, with a ping at the end, so a refusal that stopped or
    // blocked the server would leave replies missing.
    for (const Case& c : cases) in += call(c.tool, R"({"workbook":")" + c.path + "\"" + c.extra + "}");
    in += R"({"id":9,"method":"ping"})" "\n";
    Served s = serve(in, dir.path);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = s.out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.out.substr(start, nl - start) + "\n");
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << s.out;
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(lines[i], tool_reply(json_text("couldn't load " + cases[i].path + cases[i].reason), true)) << cases[i].path;
    EXPECT_EQ(lines.back(), R"({"id":9,"jsonrpc":"2.0","result":{}})" "\n");
    // An environment listing would normally contain PATH=, so its absence from the output shows
    // that /proc/self/environ was not passed on in any reply.
    EXPECT_EQ(s.out.find("PATH="), std::string::npos);
    EXPECT_EQ(s.code, 0);

    // A NUL inside the path would name another file than the one checked.
    Served nul = serve(call("list_sheets", R"({"workbook":"a.xlsx\u0000.txt"})"), dir.path);
    EXPECT_EQ(nul.out, tool_reply(R"("couldn't load a.xlsx\u0000.txt: the path holds a NUL or a line break")", true));
}

// Diagnostics stay on standard error: the load trace does not reach the replies.
TEST(McpServer, StandardOutputCarriesRepliesOnly) {
    TempDir dir;
    write_file_text(dir.path / "in.txt", call("list_sheets", R"({"workbook":")" + MODEL.string() + R"("})"));
    // Runs the program directly instead of through serve, since the two trace variables have to be
    // set for the command.
    ASSERT_EQ(run_command("cd '" + dir.path.string() + "' && QX_LOAD_TRACE=1 QX_CALC_TRACE=1 '" + PROGRAM +
                          "' --mcp <in.txt >out.txt 2>err.txt"),
              0);
    std::string out = read_file_text(dir.path / "out.txt");
    EXPECT_EQ(out.rfind(R"({"id":1,"jsonrpc":"2.0","result":)", 0), 0u) << out;
    // The first line feed is also the last byte, so the output is a single reply with no trace
    // line before or after it.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    // Shows that tracing was really on; without it the checks on standard output would pass even
    // with nothing to keep apart.
    EXPECT_NE(read_file_text(dir.path / "err.txt").find("[load]"), std::string::npos);
}

}  // namespace
