// The Lua market-data functions in runs of the macro host: with providers over a worker
// that answers from a table, without providers, and on an open workbook with and without
// a client. (--run against the stand-in library: tests/app/bloomberg_modes_test.cpp.)
#include <gtest/gtest.h>

#include "bloomberg/bloomberg_lua.h"
#include "bloomberg/table_worker.h"
#include "macros/lua_macro_run.h"
#include "model/workbook.h"
#include "model/sheet.h"

namespace {

// A request without a periodicity still carries five texts, the last one empty, as the keys are
// compared whole.
BloombergRequest bdh(std::string sec, std::string field, std::string start, std::string end, std::string per = "") {
    return {BloombergRequestKind::Bdh, {std::move(sec), std::move(field), std::move(start), std::move(end), std::move(per)}};
}
BloombergRequest bql(std::string q) { return {BloombergRequestKind::Bql, {std::move(q)}}; }
BloombergRequest flds(std::string q) { return {BloombergRequestKind::Flds, {std::move(q)}}; }
BloombergRequest bdp(std::string s, std::string f) { return {BloombergRequestKind::Bdp, {std::move(s), std::move(f)}}; }

BloombergResult no_data() {
    BloombergResult r;
    r.kind = BloombergResultKind::Error;
    r.message = "no data";
    return r;
}

BloombergResult fields(std::vector<BloombergFieldInfo> f) {
    BloombergResult r;
    r.kind = BloombergResultKind::Fields;
    r.fields = std::move(f);
    return r;
}

// The script's print lines joined by line feeds, or "error: ..." when it fails.
std::string run(std::vector<Sheet>& sheets, const std::string& script, const LuaProviders& providers = {}) {
    LuaMacroResult r = run_lua_macro(sheets, 0, script, providers);
    // A missing outcome marks a failed script. Its text gets a prefix, so it cannot be taken for
    // printed output by mistake.
    if (!r.outcome) return "error: " + r.error;
    std::string out;
    // The line feed is added only once there is text before it, so empty lines at the very start
    // leave no trace.
    for (const std::string& line : r.outcome->print_lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

std::vector<Sheet> one_sheet() {
    std::vector<Sheet> s;
    s.push_back(new_sheet("Sheet1", 5, 5));
    return s;
}

TEST(LuaBloomberg, CallsOverOneClient) {
    // The keys are the requests after clean-up: the security trimmed, the field in upper case,
    // dates cut to their digits and "d" spelled DAILY. A script call finds its answer only if the
    // binding makes exactly these texts.
    TableWorker w({{bdh("IBM US Equity", "PX_LAST", "20240101", "20240331"),
                    table_result(2, 2, {text_scalar("2024-01-02"), number_scalar(10), text_scalar("2024-01-03"),
                                        number_scalar(11)})},
                   {bdh("A", "PX_LAST", "45292", "45382"), no_data()},
                   {bdh("A", "PX_LAST", "20240101", "20240131", "DAILY"), no_data()},
                   {bql("q"), table_result(3, 3, {text_scalar("id"), text_scalar("a"), text_scalar("b"), text_scalar("X"),
                                                  number_scalar(1), number_scalar(2), text_scalar("Y"), number_scalar(3),
                                                  number_scalar(4)})},
                   {bql("one"), number_result(7)},
                   {bql("short"), table_result(2, 2, {text_scalar("a"), text_scalar("b"), number_scalar(1)})},
                   {flds("price"), fields({{"PX_LAST", "Last price", "Double"}, {"NAME", "Name", "String"}})},
                   {bdp("IBM US Equity", "PX_LAST"), number_result(101.5)},
                   {bdp("IBM US Equity", "NAME"), text_result("")}});
    // All the scripts share one client, so a request answered for one case comes from the cache in
    // later ones.
    LuaProviders p = bbg_lua_providers(w.client);
    std::vector<Sheet> sheets = one_sheet();
    // Refused arguments and failed requests come back as nil and a message, so a script can go on.
    // The number 20240330.5 becomes 20240331, while 45292 is sent as it stands. The "short" table
    // claims 2 x 2 with three values, which leaves t[2][2] nil. With a security, flds also asks
    // BDP for each field found: PX_LAST gives 101.5, and the empty text for NAME gives nil.
    struct { const char* script; const char* out; } cases[] = {
        {"local t, e = bdh(' IBM US Equity ', 'px_last', '2024-01-01', 20240331) "
         "print(e, #t > 0, type(t[1].date), type(t[1].value), t[2].date, t[2].value)",
         "nil\ttrue\tstring\tnumber\t2024-01-03\t11"},
        {"print(#bdh('IBM US Equity', 'PX_LAST', 20240101.0, 20240330.5))", "2"},  // a half rounds away from zero
        {"print(bdh('A', 'PX_LAST', 45292, 45382))", "nil\tno data"},              // no serial conversion
        {"print(bdh('A', 'PX_LAST', '20240101', '20240131', ' d '))", "nil\tno data"},
        {"print(bdh('A', 'PX_LAST', nil, '20240131'))", "nil\tbdh: security, field, start and end are required"},
        {"print(bdh('A', 'PX_LAST', 1/0, '20240131'))", "nil\tbdh: security, field, start and end are required"},
        {"print(bdh('A', 'PX_LAST', '20240101', '20240131', 'biweekly'))", "nil\tbdh: bad periodicity 'biweekly'"},
        {"print(bql('   '))", "nil\tbql: empty expression"},
        {"print(flds('   '))", "nil\tflds: empty search query"},
        {"local t = bql('q') print(#t, #t[1], t[1][1], t[2][2], t[3][1])", "3\t3\tid\t1\tY"},
        {"local t = bql('one') print(#t, #t[1], t[1][1])", "1\t1\t7"},
        {"local t = bql('short') print(#t, t[2][1], t[2][2])", "2\t1\tnil"},
        {"local t = flds('price') print(#t, t[1].mnemonic, t[1].value, t[2].datatype)", "2\tPX_LAST\tnil\tString"},
        {"local t = flds('price', 'IBM US Equity') print(t[1].value, t[2].value)", "101.5\tnil"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(sheets, c.script, p), c.out) << c.script;
    // These two counts show what was really sent: the number without date conversion, and the
    // periodicity in its long form.
    EXPECT_EQ(w.received(bdh("A", "PX_LAST", "45292", "45382")), 1u);
    EXPECT_EQ(w.received(bdh("A", "PX_LAST", "20240101", "20240131", "DAILY")), 1u);
    EXPECT_EQ(w.received(bdh("IBM US Equity", "PX_LAST", "20240101", "20240331")), 1u);  // the rest from the cache
    // A call with nil or infinity as its start date, had it gone out, would be a Bdh request for
    // "A" with an empty start text.
    for (const BloombergRequest& r : w.received_in_order())
        EXPECT_FALSE(r.kind == BloombergRequestKind::Bdh && r.texts[0] == "A" && r.texts[2].empty()) << "refused calls send nothing";
    // Leaving out a required argument stops the script with a Lua error, unlike the nil and
    // message given for a bad value.
    EXPECT_EQ(run(sheets, "bdh('A')", p).rfind("error: zzz:1: bad argument #2 to 'bdh'", 0), 0u);
}

// Sheets with BDP problems on the first two (the second's at grid row 9, column 27) and a
// third whose grid starts at C3.
std::vector<Sheet> checked_sheets() {
    std::vector<Sheet> s;
    s.push_back(new_sheet("Sheet1", 3, 3));
    s.push_back(new_sheet("Sheet2", 12, 30));
    s.push_back(new_sheet("Shifted", 2, 2));
    set_cell_from_input(s[0], 0, 0, "=BDP(\"x\")");
    // Nothing can be said against two cell references, so this cell adds no problem and Sheet1 has
    // one in all.
    set_cell_from_input(s[0], 1, 0, "=BDP(A1,B1)");
    // Counted from one, grid row 9 and column 27 are row 10 and column 28, which is cell AB10.
    set_cell_from_input(s[1], 9, 27, "=BDH(\"x\",\"y\",\"20240301\",\"20240101\")");
    // Grid cell (0, 0) now lies two rows and two columns into the worksheet, so its problem must
    // be reported at C3, row 3, column 3.
    s[2].origin_row = 2;
    s[2].origin_col = 2;
    set_cell_from_input(s[2], 0, 0, "=BDP(\"x\")");
    return s;
}

// The checkers look at formulas and sheets and need no client. check_formula gives nil where it
// finds nothing to check, as for SUM and BQL, and an empty table for a checked formula without
// problems, as for BDP(A1,B1).
TEST(LuaBloomberg, WithoutProvidersTheCheckersStillWork) {
    std::vector<Sheet> sheets = checked_sheets();
    // check_bbg takes no argument for all sheets, a sheet number from 1, or an exact name.
    // Fractions are cut off, so 2.9 is sheet 2 and 0.5 is no sheet. "sheet2" in the wrong case,
    // true, infinity, NaN, -1 and 2^63 match no sheet and give an empty list, not an error.
    struct { const char* script; const char* out; } cases[] = {
        {"print(flds('price'))", "nil\tflds: Bloomberg is not available (desktop Windows + Terminal only)"},
        {"print(bdh('A', 'PX_LAST', 1, 2))", "nil\tbdh: Bloomberg is not available (desktop Windows + Terminal only)"},
        {"print(bql('q'))", "nil\tbql: Bloomberg is not available (desktop Windows + Terminal only)"},
        {"print(check_formula('=SUM(A1)'), check_formula('=BQL(A1)'), #check_formula('=BDP(A1,B1)'))", "nil\tnil\t0"},
        {"local t = check_formula('=BDP(\"x\")') print(#t, t[1])",
         "1\tBDP needs at least 2 arguments, found 1 — evaluates to #VALUE!"},
        {"print(#check_bbg(), #check_bbg(2) == #check_bbg(2.9), #check_bbg(0), #check_bbg(0.5), #check_bbg(true), "
         "#check_bbg('sheet2'), #check_bbg('Sheet2'), #check_bbg(4), #check_bbg(1/0), #check_bbg(0/0), #check_bbg(-1), "
         "#check_bbg(2^63))",
         "3\ttrue\t0\t0\t0\t0\t1\t0\t0\t0\t0\t0"},
        {"local e = check_bbg(2)[1] print(e.sheet, e.cell, e.row, e.col, e.problem, math.type(e.row))",
         "Sheet2\tAB10\t10\t28\tstart date is after end date\tinteger"},
        {"local e = check_bbg('Shifted')[1] print(e.sheet, e.cell, e.row, e.col)", "Shifted\tC3\t3\t3"},  // worksheet positions, as get takes them
        {"local t = check_bbg() print(t[1].sheet, t[2].sheet, t[3].sheet)", "Sheet1\tSheet2\tShifted"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(sheets, c.script), c.out) << c.script;
    EXPECT_EQ(run(sheets, "check_formula()").rfind("error: zzz:1: bad argument #1 to 'check_formula'", 0), 0u);
}

// A run on an open workbook gets the providers over the workbook's client, once the
// program has named their source; a workbook without a client gets none.
TEST(LuaBloomberg, RunsOnTheOpenWorkbookUseItsClient) {
    // The source has to be registered before the macros run, since it is what turns a workbook's
    // client into providers.
    register_bloomberg_lua_providers();
    TableWorker w({{bql("one"), number_result(7)}});
    Workbook wb = new_workbook_record();
    // new_workbook gives the record its sheets, which the macro and the checks below rely on.
    new_workbook(wb);
    wb.bloomberg_client = w.client;
    run_lua_macro_with_undo(wb, "m", "local t = bql('one') set(1, 1, t[1][1])");
    // The notice is read only when the assertion fails, and then it is known to hold a value.
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    // Lua's set counts from 1, so set(1, 1, ...) writes grid cell (0, 0).
    EXPECT_EQ(wb.sheets[0].grid[0][0].number, 7);
    // The source is still registered here, so the message this macro gets is due to the missing
    // client alone.
    Workbook plain = new_workbook_record();
    new_workbook(plain);
    run_lua_macro_with_undo(plain, "m", "local t, e = bql('one') set(1, 1, e)");
    EXPECT_EQ(plain.sheets[0].grid[0][0].text(), "bql: Bloomberg is not available (desktop Windows + Terminal only)");
    // The source is shared by the whole process; clearing it keeps later tests from picking it up.
    set_workbook_lua_provider_source(nullptr);
}

}  // namespace
