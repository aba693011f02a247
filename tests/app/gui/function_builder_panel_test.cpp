// The "Function Builder" window's content in the headless rig: with a client whose cache
// the test fills, and end to end behind the real worker and the stand-in library.
#include <gtest/gtest.h>

#include "app/gui/frame_steps.h"
#include "bloomberg/bloomberg.h"
#include "bloomberg/bloomberg_windows.h"
#include "bloomberg/standin.h"
#include "formula/functions/bloomberg_check.h"
#include "support/gui/gui_rig.h"

namespace {

// Matched bit for bit against the recorded paints by colour_of, so a change of one of these
// colours in the window needs the same change here.
const ImU32 MUTED = IM_COL32(0x66, 0x70, 0x85, 0xFF), FAILED = IM_COL32(0xC0, 0x39, 0x2B, 0xFF),
            WARNING = IM_COL32(0xB8, 0x86, 0x0B, 0xFF), GOOD = IM_COL32(0x2E, 0x7D, 0x32, 0xFF);
// Expected when the security or the field is a cell reference: its text is known only when the
// sheet calculates, so there is nothing to look up while building.
const char* const REFERENCE = "reference — checked at calc time";

// One workbook with a sheet, the builder window drawn over it, and a client whose cache stands in
// for the service. The tests never read rx, so a request stays unanswered, and its spinner stays,
// until store() puts the answer in the cache and another frame draws it. The rig's callback
// captures this, so a Fixture must not be copied or moved; wb is declared before rig and so
// outlives it.
struct Fixture {
    Workbook wb = [] {
        Workbook w = new_workbook_record();
        new_workbook(w);
        w.builder.open = true;
        return w;
    }();
    std::shared_ptr<BloombergClient> client;
    BloombergReceiver rx;
    GuiRig rig{[this](GuiHost& h) { function_builder_window(wb, h); }};
    Fixture() {
        // The workbook shares this client, so what store() writes is what the window looks up.
        std::tie(client, rx) = new_bbg_client();
        wb.bloomberg_client = client;
    }
    void store(const BloombergRequest& r, BloombergResult v) { bbg_store_result(*client, r, std::move(v)); }
    const GuiRecordedWidget* find(const std::string& label) const { return rig.find(label); }
    // The colour of the first text paint that matches exactly, or 0 when the text was not drawn.
    // The expected colours all have full alpha, so 0 can't pass for one of them and a colour check
    // also proves that the text is there.
    ImU32 colour_of(const std::string& text) const {
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == GuiPaintKind::Text && p.text == text) return p.colour;
        return 0;
    }
    std::string formula() const { return bbg_builder_formula(wb.builder); }
};

// A successful search answer: fields(100) lists FX_0 to FX_99, while fields(0) is an empty list,
// which the window must tell apart from an error.
BloombergResult fields(int n) {
    BloombergResult r;
    r.kind = BloombergResultKind::Fields;
    for (int i = 0; i < n; i++) r.fields.push_back({"FX_" + std::to_string(i), "Field " + std::to_string(i), "Double"});
    return r;
}
BloombergResult result(BloombergResultKind kind, std::string message = "") {
    BloombergResult r;
    r.kind = kind;
    r.message = std::move(message);
    return r;
}
BloombergResult number(double x) {
    BloombergResult r = result(BloombergResultKind::Value);
    r.value.is_number = true;
    r.value.number = x;
    return r;
}
// The cache key of a field search. It has to hold the query as the window trims it ("price", not "
// price "), or the stored answer is not found.
BloombergRequest flds(std::string q) { return {BloombergRequestKind::Flds, {std::move(q)}}; }

}  // namespace

TEST(FunctionBuilderPanel, RowsAndTheFieldStatus) {
    Fixture f;
    f.rig.frame();
    for (const char* label : {"Function", "Security", "Field", "Find field", "Search", "##bbg_security", "##bbg_field"})
        EXPECT_TRUE(f.find(label)) << label;
    const GuiRecordedWidget* point = f.find("BDP  ·  data point");
    const GuiRecordedWidget* history = f.find("BDH  ·  history");
    ASSERT_TRUE(point && history);
    EXPECT_EQ(point->kind, GuiWidgetKind::Radio);
    EXPECT_TRUE(point->selected && !history->selected);
    EXPECT_FALSE(f.find("From")) << "the dates only in history mode";
    EXPECT_FALSE(f.find("(spinner)")) << "nothing to check yet";

    f.store(bdp("IBM US Equity", "PX_LAST"), number(187.5));
    f.store(bdp("IBM US Equity", "BAD"), result(BloombergResultKind::Error, "Field not valid"));
    // "no data" arrives as an error, but the window must show it as a warning: the field exists
    // and only this security has no value for it.
    f.store(bdp("IBM US Equity", "EMPTY"), result(BloombergResultKind::Error, "no data"));
    // Each row sets the two texts and gives the status and the formula expected. References go
    // into the formula bare and other texts quoted, trimmed, with inner quotes doubled: A"B
    // becomes "A""B". "px_last" finds the answer stored for PX_LAST, yet the formula keeps the
    // case as typed. A colour of 0 skips the colour check.
    struct Case {
        const char* security;
        const char* field;
        const char* status;  // "" for none
        ImU32 colour;
        const char* formula;
    } cases[] = {
        {"B1", "PX_LAST", REFERENCE, MUTED, "=BDP(B1,\"PX_LAST\")"},
        {"IBM US Equity", "$C$2", REFERENCE, MUTED, "=BDP(\"IBM US Equity\",$C$2)"},
        {"", "Data!C2", REFERENCE, MUTED, "=BDP(\"\",Data!C2)"},
        {" IBM US Equity ", "px_last", "✓ 187.5", GOOD, "=BDP(\"IBM US Equity\",\"px_last\")"},
        {"IBM US Equity", "bad", "✗ Field not valid", FAILED, "=BDP(\"IBM US Equity\",\"bad\")"},
        {"IBM US Equity", "EMPTY", "valid field, no data for this security", WARNING,
         "=BDP(\"IBM US Equity\",\"EMPTY\")"},
        {"IBM US Equity", "WAITING", "(spinner)", 0, "=BDP(\"IBM US Equity\",\"WAITING\")"},
        {"IBM US Equity", "  ", "", 0, "=BDP(\"IBM US Equity\",\"\")"},
        {"A\"B", "PX_LAST", "(spinner)", 0, "=BDP(\"A\"\"B\",\"PX_LAST\")"},
    };
    for (const Case& c : cases) {
        f.wb.builder.security = c.security;
        f.wb.builder.field = c.field;
        f.rig.frame(2);  // one frame to settle, one to show
        SCOPED_TRACE(std::string(c.security) + " / " + c.field);
        EXPECT_TRUE(f.find(c.formula));
        int shown = 0;
        // Adding up all five possible texts also catches a status of the previous row still drawn
        // beside the new one. A blank field expects a sum of 0.
        for (const char* s : {REFERENCE, "✓ 187.5", "✗ Field not valid", "valid field, no data for this security",
                              "(spinner)"})
            shown += f.rig.count(s);
        EXPECT_EQ(shown, *c.status ? 1 : 0);
        if (c.colour) EXPECT_EQ(f.colour_of(c.status), c.colour);
    }
    // The status sits on the field's row, right of it.
    f.wb.builder.security = "B1";
    f.rig.frame(2);
    const GuiRecordedWidget* field = f.find("##bbg_field");
    const GuiRecordedWidget* note = f.find(REFERENCE);
    ASSERT_TRUE(field && note);
    // Right of the field's box, and starting above its bottom edge, so not on a line below it.
    EXPECT_GT(note->rect.x0, field->rect.x1);
    EXPECT_LT(note->rect.y0, field->rect.y1);

    // Without a client a live check cannot be answered: the spinner stays.
    f.wb.bloomberg_client.reset();
    // The fixture's own pointer still holds 187.5 for this pair, but the window reaches the cache
    // only through the workbook, so it must not find it.
    f.wb.builder.security = "IBM US Equity";
    f.wb.builder.field = "PX_LAST";
    f.rig.frame(3);
    EXPECT_TRUE(f.find("(spinner)"));
}

TEST(FunctionBuilderPanel, FieldSearchListsSixtyAndPicks) {
    Fixture f;
    f.rig.frame();
    f.wb.builder.search_text = "  price ";
    ASSERT_TRUE(f.rig.click("Search"));
    EXPECT_EQ(f.wb.builder.search_query, std::optional<std::string>("price"));
    f.rig.frame();
    EXPECT_TRUE(f.find("(spinner)"));
    EXPECT_TRUE(f.find("Searching…"));
    // The three answers are stored under the same request, each replacing the one before. The
    // window has to read the cache anew on each frame to go from the error to the empty list to
    // the hits.
    f.store(flds("price"), result(BloombergResultKind::Error, "no session"));
    f.rig.frame();
    EXPECT_EQ(f.colour_of("Search error: no session"), FAILED);
    f.store(flds("price"), fields(0));
    f.rig.frame();
    EXPECT_EQ(f.colour_of("No matching fields."), MUTED);

    // More hits than the list shows: of FX_0 to FX_99 the first 60 appear, so FX_59 is the last
    // one in and FX_60 the first left out.
    f.store(flds("price"), fields(100));
    f.wb.builder.field = "FX_3";
    f.rig.frame();
    int lines = 0;
    // Counts by kind and by the separator text, so that other widgets of the window don't add to
    // the 60.
    for (const GuiRecordedWidget& w : f.rig.recorder.widgets)
        if (w.kind == GuiWidgetKind::Selectable && w.label.find("  —  Field ") != std::string::npos) lines++;
    EXPECT_EQ(lines, 60);
    EXPECT_TRUE(f.find("FX_59  —  Field 59"));
    EXPECT_FALSE(f.find("FX_60  —  Field 60"));
    EXPECT_TRUE(f.find("FX_3  —  Field 3")->selected);
    EXPECT_FALSE(f.find("FX_0  —  Field 0")->selected);
    ASSERT_TRUE(f.rig.click("FX_1  —  Field 1"));
    // A pick replaces the field, and the formula follows without another frame() call here.
    EXPECT_EQ(f.wb.builder.field, "FX_1");
    EXPECT_TRUE(f.find("=BDP(\"\",\"FX_1\")"));

    // A blank search keeps the last one and its list.
    f.wb.builder.search_text = "   ";
    ASSERT_TRUE(f.rig.click("Search"));
    EXPECT_EQ(f.wb.builder.search_query, std::optional<std::string>("price"));
    EXPECT_TRUE(f.find("FX_0  —  Field 0"));
}

TEST(FunctionBuilderPanel, HistoryRowAndPeriodicity) {
    Fixture f;
    f.wb.builder.security = "IBM US Equity";
    f.wb.builder.field = "PX_LAST";
    f.rig.frame();
    ASSERT_TRUE(f.rig.click("BDH  ·  history"));
    EXPECT_EQ(f.wb.builder.mode, BuilderMode::History);
    // A literal date is quoted in the formula, while the end, a cell reference, is not.
    f.wb.builder.start = "20240101";
    f.wb.builder.end = "B2";
    f.wb.builder.periodicity = "   ";
    f.rig.frame();
    for (const char* label : {"From", "To", "##bbg_start", "##bbg_end"}) EXPECT_TRUE(f.find(label)) << label;
    EXPECT_TRUE(f.find("BDH  ·  history")->selected);
    EXPECT_TRUE(f.find("=BDH(\"IBM US Equity\",\"PX_LAST\",\"20240101\",B2)")) << "blank periodicity: four arguments";
    EXPECT_TRUE(f.find("   ")) << "an unknown code is shown as it is";

    // "D" from a cell shows as daily, and no choice of the list is marked.
    f.wb.builder.periodicity = "D";
    f.rig.frame();
    // "daily" is the label of the closed drop-down. The click opens it, and its choices are
    // recorded from the next frame on.
    ASSERT_TRUE(f.rig.click("daily"));
    f.rig.frame();
    const char* choices[] = {"daily (default)", "weekly", "monthly", "quarterly", "semi-annual", "yearly"};
    for (const char* c : choices) {
        const GuiRecordedWidget* w = f.find(c);
        ASSERT_TRUE(w) << c;
        EXPECT_EQ(w->kind, GuiWidgetKind::Selectable);
        // The default choice stands for an empty periodicity, not for "D", so even "daily
        // (default)" is unmarked here.
        EXPECT_FALSE(w->selected) << c;
    }
    ASSERT_TRUE(f.rig.click("weekly"));
    EXPECT_EQ(f.wb.builder.periodicity, "W");
    f.rig.frame();
    EXPECT_TRUE(f.find("=BDH(\"IBM US Equity\",\"PX_LAST\",\"20240101\",B2,\"W\")"));
    ASSERT_TRUE(f.rig.click("weekly"));  // the drop-down, now showing the choice
    f.rig.frame();
    // Two widgets now read "weekly": the drop-down itself comes first, and index 1 is the entry in
    // its list.
    EXPECT_TRUE(f.rig.find("weekly", 1)->selected);
    ASSERT_TRUE(f.rig.click("daily (default)"));
    // The default is stored as an empty text, which leaves the fifth argument out of the formula.
    EXPECT_EQ(f.wb.builder.periodicity, "");
}

TEST(FunctionBuilderPanel, FormulaCopyAndProblems) {
    Fixture f;
    // Four faults at once: no security, a field with a space in it, a start (1 February) after the
    // end (1 January), and a periodicity code that doesn't exist.
    f.wb.builder.mode = BuilderMode::History;
    f.wb.builder.field = "last price";
    f.wb.builder.start = "20240201";
    f.wb.builder.end = "20240101";
    f.wb.builder.periodicity = "X";
    f.rig.frame();
    std::string formula = f.formula();
    const GuiRecordedWidget* copy = f.find("📋 Copy");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->hover_text, "Copy the formula");
    // The expected texts come from the checker itself, so the window must show its wording
    // unchanged, with the warning sign in front.
    std::vector<std::string> problems = check_bloomberg_formula(formula).value();
    ASSERT_EQ(problems.size(), 4u) << "security, field, dates, periodicity";
    for (const std::string& p : problems) EXPECT_EQ(f.colour_of("⚠ " + p), WARNING) << p;
    ASSERT_TRUE(f.rig.click("📋 Copy"));
    EXPECT_EQ(f.rig.clipboard, formula);
    // A fresh state with the window still open. It also clears the mode, dates and periodicity,
    // which would otherwise keep their warnings.
    f.wb.builder = FunctionBuilderState{true};
    f.wb.builder.security = "IBM US Equity";
    f.wb.builder.field = "PX_LAST";
    f.rig.frame();
    // rfind with position 0 matches only at the start of the label, so this says that no label
    // begins with the warning sign.
    for (const GuiRecordedWidget& w : f.rig.recorder.widgets) EXPECT_NE(w.label.rfind("⚠ ", 0), 0u) << w.label;
}

TEST(FunctionBuilderPanel, InsertLoadAndCheckSheet) {
    Fixture f;
    f.wb.builder.security = "IBM US Equity";
    f.wb.builder.field = "PX_LAST";
    f.rig.frame();
    const GuiRecordedWidget* load = f.find("Load from cell");
    const GuiRecordedWidget* check = f.find("Check sheet");
    ASSERT_TRUE(load && check);
    EXPECT_EQ(load->hover_text, "Fill the builder from the selected cell's BDP/BDH formula");
    EXPECT_EQ(check->hover_text, "Scan every =BDP / =BDH formula on the active sheet for problems");

    // Without a selection the insert goes to A1, as one undo entry.
    ASSERT_FALSE(f.wb.selection);
    ASSERT_TRUE(f.rig.click("Insert into A1"));
    Sheet& sheet = f.wb.sheets[0];
    // Cell keys are row then column, counted from 0 within the sheet's data: {0, 0} is A1 as long
    // as the origin is 0.
    EXPECT_EQ(*sheet.formulas.at(CellKey{0, 0}), "=BDP(\"IBM US Equity\",\"PX_LAST\")");
    EXPECT_EQ(f.wb.undo_stack.size(), 1u);
    ASSERT_TRUE(f.wb.selection);
    EXPECT_EQ(f.wb.selection->cursor_row, 0u);
    EXPECT_TRUE(f.wb.request_scroll_to_cursor);

    // "Load from cell" on a BDP formula in history mode: back to BDP, the dates kept.
    sheet.formulas[CellKey{1, 0}] = make_shared_text("=BDP(\"A\",\"B\")");
    // A3 holds a formula that is neither BDP nor BDH, to show that loading from it changes
    // nothing. Writing to the map directly bypasses the undo stack, which the count at the end
    // relies on.
    sheet.formulas[CellKey{2, 0}] = make_shared_text("=SUM(1,2)");
    f.wb.builder.mode = BuilderMode::History;
    f.wb.builder.start = "20240101";
    f.wb.builder.end = "20241231";
    f.wb.selection = Selection{1, 0, 1, 0};
    f.rig.frame();
    ASSERT_TRUE(f.rig.click("Load from cell"));
    EXPECT_EQ(f.wb.builder.mode, BuilderMode::DataPoint);
    EXPECT_EQ(f.wb.builder.security, "A");
    EXPECT_EQ(f.wb.builder.field, "B");
    EXPECT_EQ(f.wb.builder.start, "20240101");
    EXPECT_EQ(f.wb.builder.end, "20241231");
    f.wb.selection = Selection{2, 0, 2, 0};
    // Kept to compare with after the click, as the load from A3 must leave the builder alone.
    FunctionBuilderState before = f.wb.builder;
    f.rig.frame();
    ASSERT_TRUE(f.rig.click("Load from cell"));
    EXPECT_EQ(f.wb.builder.security, before.security);
    EXPECT_EQ(f.wb.builder.mode, before.mode);

    ASSERT_TRUE(f.rig.click("Check sheet"));
    f.rig.frame();
    // Two are counted: the formula inserted into A1 and the one in A2. The SUM in A3 is passed
    // over.
    EXPECT_EQ(f.colour_of("✓ 2 BDP/BDH formula(s) checked, no problems"), GOOD);

    // On a sheet whose data starts at C3 the cells are named from C3.
    sheet.origin_row = 2;
    sheet.origin_col = 2;
    // Key {4, 1} plus the origin {2, 2} is row index 6 and column index 3, shown as D7. The
    // formula has no field argument, which makes it the one problem among now three formulas.
    sheet.formulas[CellKey{4, 1}] = make_shared_text("=BDP(\"IBM US Equity\")");
    f.wb.selection.reset();
    f.rig.frame();
    EXPECT_TRUE(f.find("Insert into C3"));
    ASSERT_TRUE(f.rig.click("Check sheet"));
    f.rig.frame();
    EXPECT_TRUE(f.find("3 BDP/BDH formula(s), 1 problem(s) — click to jump:"));
    std::string line = "D7: " + f.wb.builder.scan->problems.at(0).text;
    ASSERT_TRUE(f.rig.click(line)) << line;
    ASSERT_TRUE(f.wb.selection);
    // The jump selects by the key within the data, row 4 and column 1, and not by the row and
    // column of the name D7.
    EXPECT_EQ(f.wb.selection->cursor_row, 4u);
    EXPECT_EQ(f.wb.selection->cursor_col, 1u);
    EXPECT_EQ(f.wb.selection->anchor_row, 4u);
    EXPECT_TRUE(f.wb.request_scroll_to_cursor);
    EXPECT_EQ(f.wb.undo_stack.size(), 1u) << "neither load, check nor jump is an edit";
}

// Fixture can't be used here because it calls new_workbook, which gives the workbook its sheet.
// Copy stays enabled since the formula depends on the builder alone.
TEST(FunctionBuilderPanel, ActionsNeedASheet) {
    Workbook wb = new_workbook_record();
    wb.builder.open = true;
    GuiRig rig([&](GuiHost& h) { function_builder_window(wb, h); });
    rig.frame();
    for (const char* label : {"Insert into A1", "Load from cell", "Check sheet"}) {
        const GuiRecordedWidget* w = rig.find(label);
        ASSERT_TRUE(w) << label;
        EXPECT_FALSE(w->enabled) << label;
    }
    EXPECT_TRUE(rig.find("📋 Copy")->enabled);
}

TEST(FunctionBuilderPanel, EndToEndBehindTheStandIn) {
    // Set up before the client is created, and declared first so that it outlives the workbook
    // that uses it. The dictionary answers the field search and the reference part holds the one
    // value, 42.25.
    Standin standin(Json{{"dictionary",
                          {{{"mnemonic", "PX_LAST"}, {"description", "Last Price"}, {"datatype", "Double"}},
                           {{"mnemonic", "PX_OPEN"}, {"description", "Open Price"}, {"datatype", "Double"}}}},
                         {"reference", {{"TICKER", {{"PX_LAST", 42.25}}}}}});
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    bbg_ensure_client(wb, RepaintHandle{});
    bbg_open_function_builder(wb);
    GuiRig rig([&](GuiHost& h) { function_builder_window(wb, h); });
    rig.frame();
    // Typed a character per frame: nothing goes out until the texts stay.
    size_t sent_before = standin.calls("Session_sendRequest").size();
    wb.builder.security = "TICKER";
    for (std::string typed : {"p", "px", "px_", "px_l", "px_la", "px_las", "px_last"}) {
        wb.builder.field = typed;
        rig.frame();
    }
    // No frame runs during the wait, so the window can't notice that the text has settled. The
    // pause only gives the worker time to send whatever the typing might have queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(standin.calls("Session_sendRequest").size(), sent_before) << "no request while typing";
    // The window asks for the value and picks up the answer while drawing, so frames have to keep
    // running until it shows.
    ASSERT_TRUE(eventually([&] {
        rig.frame();
        return rig.find("✓ 42.25") != nullptr;
    }));
    std::vector<std::string> asked;
    // Requests without a "fields" element are skipped. A single PX_LAST in the list shows that
    // neither the partial texts nor the repeated frames led to a request of their own.
    for (const Json& send : standin.calls("Session_sendRequest"))
        if (send["elements"].contains("fields"))
            for (const Json& field : send["elements"]["fields"]) asked.push_back(field.get<std::string>());
    EXPECT_EQ(asked, (std::vector<std::string>{"PX_LAST"})) << "the field upper-cased, asked once";
    EXPECT_TRUE(rig.find("=BDP(\"TICKER\",\"px_last\")"));

    wb.builder.search_text = "price";
    ASSERT_TRUE(rig.click("Search"));
    ASSERT_TRUE(eventually([&] {
        rig.frame();
        return rig.find("PX_OPEN  —  Open Price") != nullptr;
    }));
    ASSERT_TRUE(rig.click("PX_OPEN  —  Open Price"));
    EXPECT_EQ(wb.builder.field, "PX_OPEN");
    rig.frame();
    ASSERT_TRUE(rig.click("Insert into A1"));
    // The picked field replaces the typed "px_last" in the formula, in the dictionary's upper
    // case.
    EXPECT_EQ(*wb.sheets[0].formulas.at(CellKey{0, 0}), "=BDP(\"TICKER\",\"PX_OPEN\")");
    EXPECT_EQ(wb.undo_stack.size(), 1u);
}
