// The "Find Fields" window's content in the headless rig: with a client whose cache the
// test fills, and end to end behind the real worker and the stand-in library.
#include <gtest/gtest.h>

#include "app/gui/frame_steps.h"
#include "bloomberg/bloomberg.h"
#include "bloomberg/bloomberg_windows.h"
#include "bloomberg/standin.h"
#include "support/gui/gui_rig.h"

namespace {

using Names = std::vector<std::string>;

// Colours are compared exactly, alpha included; MUTED covers hints, headings and missing data,
// FAILED covers errors.
const ImU32 MUTED = IM_COL32(0x66, 0x70, 0x85, 0xFF), FAILED = IM_COL32(0xC0, 0x39, 0x2B, 0xFF);

// Nothing here reads rx, so a request stays pending until the test supplies its answer through
// store. The rig draws through this, so the fixture must stay where it was built.
struct Fixture {
    Workbook wb = [] {
        Workbook w = new_workbook_record();
        new_workbook(w);
        w.field_search.open = true;
        return w;
    }();
    std::shared_ptr<BloombergClient> client;
    BloombergReceiver rx;
    GuiRig rig{[this](GuiHost& h) { field_search_window(wb, h); }};
    Fixture() {
        std::tie(client, rx) = new_bbg_client();
        wb.bloomberg_client = client;
    }
    // Results are kept per request, and storing again under an equal request replaces the earlier
    // answer; the tests use this to move one search from failed to empty.
    void store(const BloombergRequest& r, BloombergResult v) { bbg_store_result(*client, r, std::move(v)); }
    const GuiRecordedWidget* find(const std::string& label) const { return rig.find(label); }
    // The colour a text was painted in, 0 when it was not.
    ImU32 colour_of(const std::string& text) const {
        // The first matching text decides, so a label painted several times reports the colour of
        // its first appearance.
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == GuiPaintKind::Text && p.text == text) return p.colour;
        return 0;
    }
};

// Builds a dictionary answer with one row per mnemonic: NAME gets "Description of NAME" and type
// Double. An empty list is still a successful answer, which is the "No matching fields." case.
BloombergResult fields(std::vector<std::string> mnemonics) {
    BloombergResult r;
    r.kind = BloombergResultKind::Fields;
    for (std::string& m : mnemonics) r.fields.push_back({m, "Description of " + m, "Double"});
    return r;
}
// Sets is_number, which separates this from a text value; the text helper leaves the flag at its
// default.
BloombergResult number(double x) {
    BloombergResult r;
    r.kind = BloombergResultKind::Value;
    r.value.is_number = true;
    r.value.number = x;
    return r;
}
BloombergResult text(std::string t) {
    BloombergResult r;
    r.kind = BloombergResultKind::Value;
    r.value.text = std::move(t);
    return r;
}
// The key for a dictionary search. It must hold the trimmed query, "price" and not "  price ", or
// the panel will not find the stored answer.
BloombergRequest flds(std::string q) { return {BloombergRequestKind::Flds, {std::move(q)}}; }

}  // namespace

TEST(FieldSearchPanel, RowsAndTheStatesOfASearch) {
    Fixture f;
    f.rig.frame();
    for (const char* label : {"Search", "Security", "live value + inserted =BDP", "Hide fields with no data"})
        EXPECT_TRUE(f.find(label)) << label;
    EXPECT_EQ(f.find("Hide fields with no data")->hover_text, "Hide fields that return no value for this security");
    EXPECT_EQ(f.colour_of("Type a keyword and press Enter to search the Bloomberg field dictionary."), MUTED);

    f.wb.field_search.search_text = "  price ";
    ASSERT_TRUE(f.rig.click("Search", 1));  // the button; the first "Search" is the row's label
    EXPECT_EQ(f.wb.field_search.search_query, std::optional<std::string>("price"));
    // The click only sets the query; the waiting state shows in the next frame, since no answer is
    // stored yet.
    f.rig.frame();
    EXPECT_TRUE(f.find("(spinner)"));
    EXPECT_TRUE(f.find("Searching the Terminal…"));

    BloombergResult failed;
    failed.kind = BloombergResultKind::Error;
    failed.message = "no session";
    f.store(flds("price"), failed);
    f.rig.frame();
    EXPECT_EQ(f.colour_of("Error: no session"), FAILED);
    EXPECT_EQ(f.colour_of("Is the Bloomberg Terminal running and logged in?"), MUTED);

    f.store(flds("price"), fields({}));
    f.rig.frame();
    EXPECT_EQ(f.colour_of("No matching fields."), MUTED);

    // A search of spaces clears the search instead of sending an empty one.
    f.wb.field_search.search_text = "   ";
    ASSERT_TRUE(f.rig.click("Search", 1));
    EXPECT_FALSE(f.wb.field_search.search_query);
    f.rig.frame();
    EXPECT_TRUE(f.find("Type a keyword and press Enter to search the Bloomberg field dictionary."));
}

TEST(FieldSearchPanel, ValuesTypesAndDescriptions) {
    Fixture f;
    // Setting the query directly skips the button, so the stored answer is found in the first
    // frame.
    f.wb.field_search.search_query = "px";
    std::string long_value(30, 'x'), long_error(30, 'e');
    // Each field stands for one case: a number, a short text, a long text, an error, no data and
    // an answer still pending.
    f.store(flds("px"), fields({"PX_LAST", "NAME", "LONG", "BAD", "EMPTY", "WAIT"}));
    f.rig.frame();
    // Without a security every value is the dash with its hover text.
    EXPECT_EQ(f.rig.count("—"), 6);
    EXPECT_EQ(f.find("—")->hover_text, "Enter a security to preview values");
    EXPECT_TRUE(f.find("6 of 6 field(s) · click a mnemonic to insert =BDP"));
    for (const char* head : {"Field", "Value", "Type", "Description"}) EXPECT_EQ(f.colour_of(head), MUTED) << head;
    EXPECT_EQ(f.find("PX_LAST")->hover_text, "Insert =BDP into the selected cell");
    EXPECT_EQ(f.colour_of("PX_LAST"), IM_COL32(0x6E, 0x56, 0xCF, 0xFF));
    EXPECT_EQ(f.find("Copy")->hover_text, "Copy mnemonic");
    EXPECT_EQ(f.colour_of("Double"), MUTED);
    EXPECT_TRUE(f.find("Description of PX_LAST"));

    f.wb.field_search.security = "IBM US Equity";
    // The key is the security followed by the field, so each field's value is stored and answered
    // on its own.
    auto req = [](const char* field) { return BloombergRequest{BloombergRequestKind::Bdp, {"IBM US Equity", field}}; };
    // The shown text keeps 15 significant digits: three before the point and twelve after, the
    // last rounded up to 6.
    f.store(req("PX_LAST"), number(123.456789012345678));
    f.store(req("NAME"), text("IBM Corp"));
    f.store(req("LONG"), text(long_value));
    BloombergResult bad;
    bad.kind = BloombergResultKind::Error;
    bad.message = long_error;
    f.store(req("BAD"), bad);
    // Copied from the error, so it has the same kind and differs only in its message. That message
    // alone turns it into a muted "no data" instead of a red error.
    BloombergResult nodata = bad;
    nodata.message = "NO DATA";
    f.store(req("EMPTY"), nodata);
    f.rig.frame(2);  // one frame to settle, one to show
    EXPECT_TRUE(f.find("123.456789012346")) << "general number text";
    const GuiRecordedWidget* cut = f.find(std::string(27, 'x') + "…");
    ASSERT_TRUE(cut) << "30 characters shown as 27 and the ellipsis";
    EXPECT_EQ(cut->hover_text, long_value);
    EXPECT_TRUE(f.find("IBM Corp"));
    // Errors are cut shorter than values: 30 characters become 23 and the ellipsis.
    EXPECT_EQ(f.colour_of(std::string(23, 'e') + "…"), FAILED);
    EXPECT_EQ(f.colour_of("no data"), MUTED);
    EXPECT_EQ(f.find("…")->hover_text, "Requesting…") << "WAIT is still pending";

    // Hiding keeps pending and valued fields and drops the one with no data.
    f.wb.field_search.hide_empty = true;
    f.rig.frame();
    // EMPTY is the one dropped. BAD stays, because a real error is not the same as having no data.
    EXPECT_TRUE(f.find("5 of 6 field(s) · click a mnemonic to insert =BDP"));
    EXPECT_FALSE(f.find("EMPTY"));
    EXPECT_TRUE(f.find("WAIT"));
    f.store(req("WAIT"), nodata);
    f.rig.frame();
    EXPECT_FALSE(f.find("WAIT")) << "gone once the terminal says no data";
    // hide_empty is still on here; with no security there are no values to judge by, so the filter
    // has no effect.
    f.wb.field_search.security = "";
    f.rig.frame(2);
    EXPECT_TRUE(f.find("6 of 6 field(s) · click a mnemonic to insert =BDP")) << "nothing hidden without a security";
}

TEST(FieldSearchPanel, InsertAndCopy) {
    Fixture f;
    f.wb.field_search.search_query = "px";
    f.store(flds("px"), fields({"PX_LAST"}));
    f.rig.frame();
    ASSERT_TRUE(f.rig.click("PX_LAST"));
    auto it = f.wb.sheets[0].formulas.find(CellKey{0, 0});
    ASSERT_NE(it, f.wb.sheets[0].formulas.end());
    // The formula lands in A1, the new workbook's selected cell, and "TICKER" fills the security's
    // place because none was entered.
    EXPECT_EQ(*it->second, "=BDP(\"TICKER\",\"PX_LAST\")");
    EXPECT_EQ(f.wb.undo_stack.size(), 1u);
    ASSERT_TRUE(f.rig.click("Copy"));
    EXPECT_EQ(f.rig.clipboard, "PX_LAST");
    EXPECT_TRUE(f.wb.field_search.open);
}

TEST(FieldSearchPanel, EndToEndBehindTheStandIn) {
    // Two of the three entries mention "price", which gives the "2 of 2" below. Both have a
    // reference value for the security typed later.
    Standin standin(Json{{"dictionary",
                          {{{"mnemonic", "PX_LAST"}, {"description", "Last Price"}, {"datatype", "Double"}},
                           {{"mnemonic", "PX_OPEN"}, {"description", "Open Price"}, {"datatype", "Double"}},
                           {{"mnemonic", "NAME"}, {"description", "Name"}, {"datatype", "String"}}}},
                         {"reference", {{"IBM US Equity", {{"PX_LAST", 187.5}, {"PX_OPEN", 185.25}}}}}});
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    bbg_ensure_client(wb, RepaintHandle{});
    bbg_open_field_search(wb);
    // Opening the window fills in an example security. It is saved for typing later and cleared so
    // that the search runs without requesting values.
    std::string example = wb.field_search.security;
    wb.field_search.security.clear();
    GuiRig rig([&](GuiHost& h) { field_search_window(wb, h); });
    wb.field_search.search_text = "price";
    rig.frame();
    ASSERT_TRUE(rig.click("Search", 1));
    // The answer comes from the worker, so frames are drawn repeatedly until the rows appear.
    ASSERT_TRUE(eventually([&] {
        rig.frame();
        return rig.find("2 of 2 field(s) · click a mnemonic to insert =BDP") != nullptr;
    }));
    // Typed a character per frame: nothing is asked for until the text stays.
    size_t sent_before = standin.calls("Session_sendRequest").size();
    // (A prefix ending in a blank trims to the frame before's text and would settle.)
    for (size_t n = 1; n <= example.size(); n++) {
        if (example[n - 1] == ' ') continue;
        // Each frame sees a longer prefix. "IBM US Equity" has 13 characters, two of them blanks,
        // so 11 frames are drawn.
        wb.field_search.security = example.substr(0, n);
        rig.frame();
    }
    // No frame is drawn during the wait. It gives the worker time to send whatever typing had
    // queued, so the unchanged count means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(standin.calls("Session_sendRequest").size(), sent_before) << "no request while typing";
    // These frames repeat the finished text, which lets it settle and the values be requested.
    ASSERT_TRUE(eventually([&] {
        rig.frame();
        return rig.find("187.5") && rig.find("185.25");
    }));
    size_t reference_requests = 0, securities = 0;
    for (const Json& send : standin.calls("Session_sendRequest"))
        if (send["elements"].contains("fields") && send["elements"].contains("securities")) {
            reference_requests++;
            // Adds up the fields asked for, so the total is 2 whether they travel in one request
            // or in two; a field requested twice would raise it.
            securities += send["elements"]["fields"].size();
        }
    EXPECT_GE(reference_requests, 1u);
    EXPECT_EQ(securities, 2u) << "one field each for the two listed fields";

    // Cleared again so that the inserted formula carries "TICKER" rather than the typed security.
    wb.field_search.security.clear();
    rig.frame();
    ASSERT_TRUE(rig.click("PX_LAST"));
    EXPECT_EQ(*wb.sheets[0].formulas.at(CellKey{0, 0}), "=BDP(\"TICKER\",\"PX_LAST\")");
    EXPECT_EQ(wb.undo_stack.size(), 1u);
}
