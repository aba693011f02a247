// The market-data windows' look-ups and the Bloomberg tab's clicks and counts, with a
// client whose cache the test fills and whose sent requests the test reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "bloomberg/bloomberg_windows.h"
#include "formula/functions/bloomberg_check.h"
#include "formula/parse/ast.h"
#include "formula/parse/tokens.h"
#include "model/sheet.h"
#include "model/workbook.h"
#include "platform/unicode_space.h"

namespace {

// Keeps the receiving end of the channel in the test's own hands. Nothing answers in the
// background, so a result appears only when the test stores it, and a request stays queued until
// the test reads it.
struct FakeClient {
    std::shared_ptr<BloombergClient> client;
    BloombergReceiver rx;
    FakeClient() { std::tie(client, rx) = new_bbg_client(); }
    // Drains the channel without waiting, so each call returns just the requests sent since the
    // call before, in sending order. An empty result therefore means that no new request went out
    // in between.
    std::vector<BloombergRequest> sent() {
        std::vector<BloombergRequest> out;
        while (std::optional<BloombergRequest> r = channel_try_receive(rx)) out.push_back(std::move(*r));
        return out;
    }
};

// The arguments are the security, then the field. Requests are compared by their exact texts, so
// tests spell them as the look-ups send them: trimmed, with the field in upper case.
BloombergRequest bdp(std::string s, std::string f) { return {BloombergRequestKind::Bdp, {std::move(s), std::move(f)}}; }
BloombergRequest flds(std::string q) { return {BloombergRequestKind::Flds, {std::move(q)}}; }

BloombergResult of_kind(BloombergResultKind kind) {
    BloombergResult r;
    r.kind = kind;
    return r;
}

// Every field gets the same description and type, because the tests tell fields apart by mnemonic
// alone. The order given here is also the order in which previews are expected.
BloombergResult field_list(std::vector<std::string> mnemonics) {
    BloombergResult r = of_kind(BloombergResultKind::Fields);
    for (std::string& m : mnemonics) r.fields.push_back({std::move(m), "desc", "Double"});
    return r;
}

Workbook one_sheet() {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    return wb;
}

}  // namespace

TEST(FieldSearchLookups, TypingSendsNothingUntilTheSecurityStaysTheSame) {
    FakeClient fake;
    Workbook wb = one_sheet();
    wb.bloomberg_client = fake.client;
    // With the field list already in the cache, the search itself sends nothing, so whatever
    // reaches the channel later can only be a preview request.
    bbg_store_result(*fake.client, flds("price"), field_list({"PX_LAST", "PX_OPEN"}));
    wb.field_search.search_query = "price";
    // Each pass plays one frame. The security is compared with that of the frame before, so "IB"
    // followed by "IBM" counts as still typing: a repaint is asked for and previews wait.
    for (const char* typed : {"I", "IB", "IBM", "IBM ", "IBM US", "IBM US Equity"}) {
        wb.field_search.security = typed;
        FieldSearchLookups look = prepare_field_search(wb);
        ASSERT_TRUE(look.fields);
        EXPECT_EQ(look.fields->kind, BloombergResultKind::Fields);
        // "IBM " trims to the text of the frame before, so it settles and previews.
        if (std::string(typed) == "IBM ") {
            EXPECT_FALSE(look.repaint);
            EXPECT_EQ(look.previews.size(), 2u);
        } else {
            EXPECT_TRUE(look.repaint) << typed;
            EXPECT_TRUE(look.previews.empty()) << typed;
        }
    }
    fake.sent();  // the "IBM" previews
    // The loop ended on a changed text, so this is the first frame in which "IBM US Equity" stays
    // the same. It sends one request per listed field, in list order, and shows both as pending.
    FieldSearchLookups settled = prepare_field_search(wb);
    EXPECT_FALSE(settled.repaint);
    ASSERT_EQ(settled.previews.size(), 2u);
    EXPECT_EQ(settled.previews[0].mnemonic, "PX_LAST");
    EXPECT_EQ(settled.previews[0].result.kind, BloombergResultKind::Pending);
    EXPECT_EQ(fake.sent(), (std::vector<BloombergRequest>{bdp("IBM US Equity", "PX_LAST"), bdp("IBM US Equity", "PX_OPEN")}));
    // The two results are still pending here. A pending entry has to count as a hit too, or every
    // frame would send the same requests again.
    prepare_field_search(wb);
    EXPECT_TRUE(fake.sent().empty()) << "later frames are cache hits";
}

TEST(FieldSearchLookups, NoListNoClientNoSecurity) {
    FakeClient fake;
    Workbook wb = one_sheet();
    wb.field_search.search_query = "price";
    EXPECT_FALSE(prepare_field_search(wb).fields) << "no client";
    wb.bloomberg_client = fake.client;
    // The query is an optional: a reset one means no search was submitted, so there is no list to
    // show even though a client is now present.
    wb.field_search.search_query.reset();
    EXPECT_FALSE(prepare_field_search(wb).fields) << "nothing submitted";
    wb.field_search.search_query = "price";
    FieldSearchLookups look = prepare_field_search(wb);
    ASSERT_TRUE(look.fields);
    EXPECT_EQ(look.fields->kind, BloombergResultKind::Pending);
    EXPECT_EQ(fake.sent(), (std::vector<BloombergRequest>{flds("price")}));
    // The list has now arrived, which leaves the empty security as the only reason for having no
    // previews.
    bbg_store_result(*fake.client, flds("price"), field_list({"PX_LAST"}));
    EXPECT_TRUE(prepare_field_search(wb).previews.empty()) << "an empty security asks for no previews";
    EXPECT_TRUE(fake.sent().empty());
}

// The security here is always a literal, so even "A1" is quoted rather than read as a cell. A
// blank one becomes TICKER, outer spaces are dropped, and an inner quote is doubled.
TEST(FieldSearchFormula, BothPartsAreAlwaysTexts) {
    struct Case {
        const char* security;
        const char* formula;
    } cases[] = {
        {"", "=BDP(\"TICKER\",\"PX_LAST\")"},
        {"   ", "=BDP(\"TICKER\",\"PX_LAST\")"},
        {" IBM US Equity ", "=BDP(\"IBM US Equity\",\"PX_LAST\")"},
        {"A\"B", "=BDP(\"A\"\"B\",\"PX_LAST\")"},
        {"A1", "=BDP(\"A1\",\"PX_LAST\")"},
    };
    // Besides the text, each formula goes through the tokenizer and the parser, which shows that
    // the quoting yields a call with two text arguments and not merely the expected characters.
    for (const Case& c : cases) {
        std::string f = bbg_field_search_formula(c.security, "PX_LAST");
        EXPECT_EQ(f, c.formula);
        ASSERT_TRUE(tokenize_formula(f)) << f;
        std::optional<SharedAst> ast = parse_formula(f);
        ASSERT_TRUE(ast) << f;
        const FormulaAst& call = **ast;
        ASSERT_EQ(call.kind, AstKind::Call);
        EXPECT_EQ(builtin_function_name(call.function), std::optional<std::string_view>("BDP"));
        ASSERT_EQ(call.args.size(), 2u);
        for (const FormulaArg& a : call.args) {
            ASSERT_FALSE(a.is_range) << f;
            EXPECT_EQ(a.expr->kind, AstKind::Text) << f;
        }
        // Parsing undoes the doubling, so the argument must equal the trimmed input again: A\"B is
        // written with two quotes and read back with one.
        std::string security(trim_unicode_space(c.security));
        EXPECT_EQ(*call.args[0].expr->text, security.empty() ? "TICKER" : security);
    }
    // The literal keeps outer spaces and doubles every quote, so two quotes become four. The other
    // function trims and leaves a cell address unquoted, which is why the search formula cannot
    // use it.
    EXPECT_EQ(formula_string_literal(" a\"\"b "), "\" a\"\"\"\"b \"");
    EXPECT_EQ(quote_formula_argument(" A1 "), "A1") << "the builder's rule keeps a reference bare";
}

TEST(BuilderLookups, PreviewOnlyForSettledTextsThatAreNoCellAddresses) {
    FakeClient fake;
    Workbook wb = one_sheet();
    wb.bloomberg_client = fake.client;
    wb.builder.security = "A1";
    wb.builder.field = "PX_LAST";
    // In the first frame the texts differ from the remembered ones, so it asks for a repaint. The
    // second is settled, yet still gives no preview, because the address alone rules it out.
    BuilderLookups first = prepare_function_builder(wb);
    EXPECT_TRUE(first.repaint);
    EXPECT_FALSE(first.preview_allowed);
    BuilderLookups second = prepare_function_builder(wb);
    EXPECT_FALSE(second.repaint);
    EXPECT_FALSE(second.preview);
    EXPECT_TRUE(fake.sent().empty()) << "A1 is a cell reference";
    // A sheet name and dollar signs do not hide an address. The first call lets the new text
    // settle, so the second shows a refusal that has nothing to do with typing.
    wb.builder.security = "Sheet1!$B$2";
    prepare_function_builder(wb);
    EXPECT_FALSE(prepare_function_builder(wb).preview_allowed);

    // The stray spaces and the lower-case field check that the request is built from cleaned
    // texts, while the builder keeps what was typed.
    wb.builder.security = " IBM US Equity";
    wb.builder.field = "px_last ";
    BuilderLookups changed = prepare_function_builder(wb);
    EXPECT_TRUE(changed.preview_allowed);
    EXPECT_TRUE(changed.repaint);
    EXPECT_FALSE(changed.preview) << "no preview in the frame the texts changed";
    EXPECT_TRUE(fake.sent().empty());
    // Nothing changed since the last frame, so this one may ask. It sends a single request and
    // returns its pending entry at once instead of waiting for an answer.
    BuilderLookups stable = prepare_function_builder(wb);
    ASSERT_TRUE(stable.preview);
    EXPECT_EQ(stable.preview->kind, BloombergResultKind::Pending);
    EXPECT_EQ(fake.sent(), (std::vector<BloombergRequest>{bdp("IBM US Equity", "PX_LAST")}));
    EXPECT_EQ(wb.builder.last_field, "PX_LAST");
    EXPECT_EQ(wb.builder.field, "px_last ") << "the typed text is kept";
    // Stored under the same request, the value takes the place of the pending entry, and the next
    // frame picks it up.
    bbg_store_result(*fake.client, bdp("IBM US Equity", "PX_LAST"), of_kind(BloombergResultKind::Value));
    EXPECT_EQ(prepare_function_builder(wb).preview->kind, BloombergResultKind::Value);

    // Whether the texts permit a preview does not depend on the client: without one the permission
    // stays true and just the result is absent.
    wb.bloomberg_client.reset();
    BuilderLookups none = prepare_function_builder(wb);
    EXPECT_TRUE(none.preview_allowed);
    EXPECT_FALSE(none.preview) << "no client";
}

TEST(BuilderLookups, TargetIsTheCursorWithTheSheetsOrigin) {
    Workbook wb = one_sheet();
    EXPECT_EQ(prepare_function_builder(wb).target, "A1") << "no selection";
    // The last two numbers are the cursor. Zero-based row 4 and column 2 give C5, although the
    // selection starts at A1.
    wb.selection = Selection{0, 0, 4, 2};
    EXPECT_EQ(prepare_function_builder(wb).target, "C5");
    // The origin is added to the grid position before naming the cell: column 26 + 2 = 28 is AC,
    // and row 9 + 4 = 13 is shown as 14.
    wb.sheets[0].origin_row = 9;
    wb.sheets[0].origin_col = 26;
    EXPECT_EQ(prepare_function_builder(wb).target, "AC14");
    // Without a selection the grid's first cell is used, and the origin still applies: column 26
    // is AA and row 9 is shown as 10.
    wb.selection.reset();
    EXPECT_EQ(prepare_function_builder(wb).target, "AA10");
}

TEST(BuilderFill, FromBdpAndBdhFormulasOnly) {
    Workbook wb = one_sheet();
    Sheet& s = wb.sheets[0];
    s.formulas[CellKey{0, 0}] = make_shared_text("=BDP(\"A\"\"B US Equity\", \"px_last\")");
    s.formulas[CellKey{1, 0}] = make_shared_text("=BDH(B1,\"PX_LAST\",\"20240101\",\"20240201\",\"W\")");
    s.formulas[CellKey{2, 0}] = make_shared_text("=SUM(1,2)");
    EXPECT_FALSE(fill_builder_from_cell_formula(wb)) << "no selection";
    // The start date and the History mode are set beforehand, so the BDP fill has to switch the
    // mode while leaving a part it has no argument for.
    wb.builder.start = "20200101";
    wb.builder.mode = BuilderMode::History;
    wb.selection = Selection{0, 0, 0, 0};
    ASSERT_TRUE(fill_builder_from_cell_formula(wb));
    EXPECT_EQ(wb.builder.mode, BuilderMode::DataPoint);
    EXPECT_EQ(wb.builder.security, "A\"B US Equity");
    EXPECT_EQ(wb.builder.field, "px_last");
    EXPECT_EQ(wb.builder.start, "20200101") << "BDP keeps the dates";
    wb.selection = Selection{1, 0, 1, 0};
    ASSERT_TRUE(fill_builder_from_cell_formula(wb));
    EXPECT_EQ(wb.builder.mode, BuilderMode::History);
    // An unquoted reference is taken over as it stands, so building the formula again can leave it
    // bare.
    EXPECT_EQ(wb.builder.security, "B1");
    EXPECT_EQ(wb.builder.end, "20240201");
    EXPECT_EQ(wb.builder.periodicity, "W");
    // Row 2 holds a formula of another function and row 3 holds none. Both must report false and
    // leave the security from the last fill in place.
    FunctionBuilderState before = wb.builder;
    for (uint64_t row : {2u, 3u}) {
        wb.selection = Selection{row, 0, row, 0};
        EXPECT_FALSE(fill_builder_from_cell_formula(wb));
        EXPECT_EQ(wb.builder.security, before.security);
    }
}

TEST(BloombergTab, FindFieldsFillsOnlyABlankSecurity) {
    Workbook wb = one_sheet();
    // The last text is the ideographic space U+3000, so blank has to be judged by Unicode white
    // space and not by ASCII spaces alone.
    for (const char* blank : {"", "  ", "\u3000"}) {
        wb.field_search = {};
        wb.field_search.security = blank;
        bbg_open_field_search(wb);
        EXPECT_TRUE(wb.field_search.open);
        EXPECT_EQ(wb.field_search.security, BBG_EXAMPLE_SECURITY);
    }
    wb.field_search.security = "VOD LN Equity";
    bbg_open_field_search(wb);
    EXPECT_EQ(wb.field_search.security, "VOD LN Equity");
    // The example is written as the window accepts securities: ticker, market, Equity.
    std::string ex = BBG_EXAMPLE_SECURITY;
    EXPECT_EQ(std::count(ex.begin(), ex.end(), ' '), 2);
    EXPECT_TRUE(ex.ends_with(" Equity"));
}

TEST(BloombergTab, FunctionBuilderFillsFromTheCellElseTakesTheSearchSecurity) {
    Workbook wb = one_sheet();
    wb.sheets[0].formulas[CellKey{0, 0}] = make_shared_text("=BDP(\"MSFT US Equity\",\"PX_LAST\")");
    wb.field_search.security = "  VOD LN Equity ";
    wb.selection = Selection{0, 0, 0, 0};
    bbg_open_function_builder(wb);
    EXPECT_TRUE(wb.builder.open);
    EXPECT_EQ(wb.builder.security, "MSFT US Equity");
    // The reset removes the security taken from the first cell. The new selection has no formula,
    // so the search window's security is used, trimmed.
    wb.builder = {};
    wb.selection = Selection{5, 5, 5, 5};
    bbg_open_function_builder(wb);
    EXPECT_EQ(wb.builder.security, "VOD LN Equity");
    // A security already in the builder outranks the search window's when the cell offers nothing
    // to fill from.
    wb.builder.security = "kept";
    bbg_open_function_builder(wb);
    EXPECT_EQ(wb.builder.security, "kept");
}

TEST(BloombergTab, ResultCounts) {
    auto same = [](BloombergResultCounts c, uint64_t l, uint64_t p, uint64_t e) {
        return c.loaded == l && c.pending == p && c.errors == e;
    };
    // A null client is valid input and counts as zero everywhere, the same as a client with an
    // empty cache.
    EXPECT_TRUE(same(bbg_result_counts(nullptr), 0, 0, 0));
    FakeClient fake;
    EXPECT_TRUE(same(bbg_result_counts(fake.client.get()), 0, 0, 0));
    bbg_store_result(*fake.client, bdp("A", "1"), of_kind(BloombergResultKind::Value));
    bbg_store_result(*fake.client, bdp("A", "2"), of_kind(BloombergResultKind::Value));
    bbg_store_result(*fake.client, {BloombergRequestKind::Bql, {"q"}}, of_kind(BloombergResultKind::Table));
    bbg_store_result(*fake.client, bdp("A", "3"), of_kind(BloombergResultKind::Pending));
    bbg_store_result(*fake.client, bdp("A", "4"), of_kind(BloombergResultKind::Error));
    bbg_store_result(*fake.client, flds("x"), field_list({"PX_LAST"}));
    // Six results are stored but five are counted: two values and one table are loaded, one is
    // pending and one is an error. The field list falls in no group.
    EXPECT_TRUE(same(bbg_result_counts(fake.client.get()), 3, 1, 1));
}

TEST(BuilderScan, ListsTheSheetsProblemsByCell) {
    Workbook wb = one_sheet();
    // This call lacks its field and is the one problem expected. The complete call in the other
    // cell raises the formula count to 2 but must not be listed.
    wb.sheets[0].formulas[CellKey{3, 1}] = make_shared_text("=BDP(\"IBM US Equity\")");
    wb.sheets[0].formulas[CellKey{0, 2}] = make_shared_text("=BDP(\"IBM US Equity\",\"PX_LAST\")");
    bbg_scan_active_sheet(wb);
    ASSERT_TRUE(wb.builder.scan);
    EXPECT_EQ(wb.builder.scan->formula_count, 2u);
    ASSERT_EQ(wb.builder.scan->problems.size(), 1u);
    EXPECT_EQ(wb.builder.scan->problems[0].row, 3u);
    EXPECT_EQ(wb.builder.scan->problems[0].col, 1u);
    EXPECT_EQ(wb.builder.scan->problems[0].cell, "B4");
    // On a sheet whose data starts at C3 the listed cell is the worksheet's, the row
    // and column stay grid indexes for the jump.
    wb.sheets[0].origin_row = 2;
    wb.sheets[0].origin_col = 2;
    bbg_scan_active_sheet(wb);
    // Column 1 + 2 = 3 is D, and row 3 + 2 = 5 is shown as 6, while the stored row remains 3.
    EXPECT_EQ(wb.builder.scan->problems[0].cell, "D6");
    EXPECT_EQ(wb.builder.scan->problems[0].row, 3u);
    // A scan of a sheet without formulas still leaves a result, and it replaces the old one, so
    // earlier problems do not linger.
    wb.sheets[0].formulas.clear();
    bbg_scan_active_sheet(wb);
    EXPECT_EQ(wb.builder.scan->formula_count, 0u);
    EXPECT_TRUE(wb.builder.scan->problems.empty());
}

TEST(BuilderFormula, PartsQuotedUnlessTheyAreCells) {
    using M = BuilderMode;
    // A data point ignores the dates and periodicity. A history always writes both dates, even as
    // empty texts, because arguments are told apart by position; a blank periodicity comes last
    // and is left out. Addresses stay bare with their case kept, as in c7.
    struct Case {
        M mode;
        const char* security;
        const char* field;
        const char* start;
        const char* end;
        const char* periodicity;
        const char* formula;
    } cases[] = {
        {M::DataPoint, "TICKER", "PX_LAST", "", "", "", "=BDP(\"TICKER\",\"PX_LAST\")"},
        {M::DataPoint, "B1", "PX_LAST", "", "", "", "=BDP(B1,\"PX_LAST\")"},
        {M::DataPoint, "", "PX_LAST", "x", "y", "W", "=BDP(\"\",\"PX_LAST\")"},
        {M::DataPoint, "  IBM US Equity ", "px_last", "", "", "", "=BDP(\"IBM US Equity\",\"px_last\")"},
        {M::DataPoint, "A\"B US Equity", "$C$2", "", "", "", "=BDP(\"A\"\"B US Equity\",$C$2)"},
        {M::DataPoint, "Data!B1", "c7", "", "", "", "=BDP(Data!B1,c7)"},
        {M::History, "IBM US Equity", "PX_LAST", "20240101", "B2", "",
         "=BDH(\"IBM US Equity\",\"PX_LAST\",\"20240101\",B2)"},
        {M::History, "IBM US Equity", "PX_LAST", "20240101", "20240201", "   ",
         "=BDH(\"IBM US Equity\",\"PX_LAST\",\"20240101\",\"20240201\")"},
        {M::History, "X", "F", "", "", " W ", "=BDH(\"X\",\"F\",\"\",\"\",\"W\")"},
        {M::History, "X", "F", "1", "2", "E5", "=BDH(\"X\",\"F\",\"1\",\"2\",E5)"},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps parts of the previous one from leaking into the
        // formula.
        FunctionBuilderState st;
        st.mode = c.mode;
        st.security = c.security;
        st.field = c.field;
        st.start = c.start;
        st.end = c.end;
        st.periodicity = c.periodicity;
        std::string formula = bbg_builder_formula(st);
        EXPECT_EQ(formula, c.formula) << c.security << " / " << c.field;
        // The formula checker and the fill read the parts back as they were typed (trimmed).
        const char* name = c.mode == M::History ? "BDH" : "BDP";
        std::optional<std::vector<std::string>> args = parse_bloomberg_call(formula, name);
        ASSERT_TRUE(args) << formula;
        ASSERT_GE(args->size(), 2u);
        EXPECT_EQ(unquote_argument((*args)[0]), std::string(trim_unicode_space(c.security)));
        EXPECT_EQ(unquote_argument((*args)[1]), std::string(trim_unicode_space(c.field)));
        // The round trip: the formula is put into a cell, read back into an empty builder and
        // built again. Any difference would mean that filling from a cell and inserting again
        // alters the user's formula.
        Workbook wb = one_sheet();
        wb.sheets[0].formulas[CellKey{0, 0}] = make_shared_text(formula);
        wb.selection = Selection{0, 0, 0, 0};
        ASSERT_TRUE(fill_builder_from_cell_formula(wb)) << formula;
        EXPECT_EQ(bbg_builder_formula(wb.builder), formula) << "built again from the filled builder";
    }
}

TEST(BuilderFormula, PeriodicityTexts) {
    // A code without an entry is shown as it is, which also covers a cell address or a full word.
    // Matching respects case, so "w" is not weekly.
    struct Case {
        const char* code;
        const char* shown;
    } cases[] = {{"", "daily (default)"}, {"D", "daily"},      {"W", "weekly"},  {"M", "monthly"},
                 {"Q", "quarterly"},      {"S", "semi-annual"}, {"Y", "yearly"}, {"X", "X"},
                 {"w", "w"},              {"WEEKLY", "WEEKLY"}};
    for (const Case& c : cases) EXPECT_EQ(bbg_periodicity_label(c.code), c.shown) << c.code;
    // Six choices are offered, each a distinct code; "D" is only ever shown.
    std::vector<std::string> offered;
    for (const BloombergPeriodicity& p : BBG_PERIODICITIES)
        if (p.offered) offered.push_back(p.code);
    // The empty code comes first and stands for the default. Comparing the whole list fixes the
    // order as well as the codes.
    EXPECT_EQ(offered, (std::vector<std::string>{"", "W", "M", "Q", "S", "Y"}));
}

TEST(FieldSearchPreviews, StatusOfEachResult) {
    auto value = [](bool is_number, double n, std::string t) {
        BloombergResult r = of_kind(BloombergResultKind::Value);
        r.value = {is_number, n, std::move(t)};
        return r;
    };
    auto error = [](std::string m) {
        BloombergResult r = of_kind(BloombergResultKind::Error);
        r.message = std::move(m);
        return r;
    };
    using K = BloombergPreviewKind;
    // Numbers are shown rounded, so 0.1 + 0.2 gives 0.3 without the binary remainder. Text keeps
    // its spaces unless it is nothing but spaces, which counts as no data. The error message "no
    // data" is matched whole and without regard to case, so a trailing full stop makes it an
    // ordinary error.
    struct Case {
        BloombergResult result;
        K kind;
        std::string text;
    } cases[] = {
        {of_kind(BloombergResultKind::Pending), K::Pending, ""},
        {value(true, 0.1 + 0.2, ""), K::Value, "0.3"},
        {value(true, 1234567.5, ""), K::Value, "1234567.5"},
        {value(false, 0, " IBM "), K::Value, " IBM "},
        {value(false, 0, "  "), K::NoData, ""},
        {error("No Data"), K::NoData, ""},
        {error("NO DATA"), K::NoData, ""},
        {error("no data."), K::Error, "no data."},
        {error("invalid field"), K::Error, "invalid field"},
        {of_kind(BloombergResultKind::Table), K::NoData, ""},
        {field_list({"X"}), K::NoData, ""},
    };
    for (const Case& c : cases) {
        BloombergPreviewStatus s = bbg_preview_status(c.result);
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.text, c.text);
    }
}

TEST(FieldSearchPreviews, HidingDropsOnlyAnsweredNoData) {
    // The names tell each field's state. UNASKED has no entry in the previews, which must be
    // treated like a pending one: not yet known to be empty, so still shown.
    BloombergResult list = field_list({"PENDING", "VALUE", "NODATA", "UNASKED"});
    BloombergResult nodata = of_kind(BloombergResultKind::Error);
    nodata.message = "no data";
    BloombergPreviews previews = {{"PENDING", of_kind(BloombergResultKind::Pending)},
                                  {"VALUE", [] {
                                       BloombergResult r = of_kind(BloombergResultKind::Value);
                                       r.value.is_number = true;
                                       return r;
                                   }()},
                                  {"NODATA", nodata}};
    // The filter returns pointers to the fields in `list`, so the list has to outlive them; the
    // mnemonics are copied out here for comparing.
    auto names = [&](bool hide, const BloombergPreviews& p) {
        std::vector<std::string> out;
        for (const BloombergFieldInfo* f : bbg_hide_empty_fields_filter(hide, list.fields, p)) out.push_back(f->mnemonic);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(true, previews), (V{"PENDING", "VALUE", "UNASKED"}));
    EXPECT_EQ(names(false, previews), (V{"PENDING", "VALUE", "NODATA", "UNASKED"}));
    // With no previews at all, hiding has no answers to go by, so the full list remains even with
    // the option on.
    EXPECT_EQ(names(true, {}), (V{"PENDING", "VALUE", "NODATA", "UNASKED"})) << "no security, nothing hidden";
}
