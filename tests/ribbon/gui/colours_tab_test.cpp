// The Colours tab's "Apply", "Recent & Saved" and "Options" groups and the Home
// tab's "Colours" and "My Styles" groups in the headless rig.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/format/cell_format.h"
#include "model/format/cell_style.h"
#include "model/sheet.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/gui_rig.h"

namespace {

// The casts keep the low byte of each shift, so 0x0070C0 becomes 0x00, 0x70, 0xC0 with full alpha.
Rgba hex(uint32_t c) { return Rgba{(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, 255}; }
// Builds the packed value that recorded paints are compared with. The alpha is a parameter because
// the outline of a resting button is drawn partly transparent, at 140.
ImU32 rgb(uint32_t c, uint8_t a = 255) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, a); }

// Draws the whole ribbon for one workbook, starting on the Colours tab. A test sets fields of wb,
// runs a frame, finds widgets in the recorder, clicks them and reads the workbook back. The rig's
// callback holds this, so a Tab must not be copied or moved.
struct Tab {
    Workbook wb = [] {
        Workbook w = new_workbook_record();
        new_workbook(w);
        w.ribbon_tab = RIBBON_TAB_COLOURS;
        return w;
    }();
    GuiRig rig{[this](GuiHost& h) {
        gui_begin_top_panel(h, "##ribbon", GuiPanelFrame{});
        ribbon_host(wb, h);
        gui_end_panel(h);
    }};
    Tab() { gui_set_animation_time(rig.host, 0); }
    // Reads the cell's own style only. A colour that comes from an imported format is not seen
    // here; cursor_cell_colour is what shows that one.
    std::optional<Rgba> fill(uint32_t r, uint32_t c) const { return style(r, c).fill_colour; }
    std::optional<Rgba> text(uint32_t r, uint32_t c) const { return style(r, c).text_colour; }
    // Returns a copy, and an empty style for a cell without an entry, so a missing entry and an
    // entry without colours look the same to fill and text.
    CellStyle style(uint32_t r, uint32_t c) const {
        auto it = wb.sheets[0].styles.find(CellKey{r, c});
        return it == wb.sheets[0].styles.end() ? CellStyle{} : it->second;
    }
    // The nth recorded widget of this label and kind.
    const GuiRecordedWidget* widget(std::string_view label, GuiWidgetKind kind, int nth = 0) const {
        // nth-- is reached only when label and kind both match, so nth = 1 gives the second match.
        // The pointer leads into the recorder's list, which is why tests look a widget up again
        // after drawing a frame.
        for (const GuiRecordedWidget& w : rig.recorder.widgets)
            if (w.label == label && w.kind == kind && nth-- == 0) return &w;
        return nullptr;
    }
    // Finds the widget by its address and counts those before it with the same label, of whatever
    // kind, because that is how rig.click numbers them.
    int index_of(const GuiRecordedWidget* w) const {
        int n = 0;
        for (const GuiRecordedWidget& o : rig.recorder.widgets) {
            if (&o == w) return n;
            if (o.label == w->label) n++;
        }
        return -1;
    }
    // A null widget gives false, so a control that was not drawn fails the surrounding ASSERT_TRUE
    // instead of being dereferenced.
    bool click(const GuiRecordedWidget* w) { return w && rig.click(w->label, index_of(w)); }
    // Paints of a kind and colour lying inside a rectangle.
    std::vector<const GuiRecordedPaint*> paints_in(const GuiRect& r, GuiPaintKind kind, ImU32 colour) const {
        std::vector<const GuiRecordedPaint*> out;
        // The paint has to lie wholly inside the rectangle, with 0.01 px of slack for rounding;
        // one that merely overlaps it is not returned.
        for (const GuiRecordedPaint& p : rig.recorder.paints)
            if (p.kind == kind && p.colour == colour && p.rect.x0 >= r.x0 - 0.01f && p.rect.x1 <= r.x1 + 0.01f &&
                p.rect.y0 >= r.y0 - 0.01f && p.rect.y1 <= r.y1 + 0.01f)
                out.push_back(&p);
        return out;
    }
    // The swatches of a size, in drawing order.
    std::vector<const GuiRecordedWidget*> swatches(float size) const {
        std::vector<const GuiRecordedWidget*> out;
        // The size separates groups that show the same colours, such as the 16-px standard row and
        // the 18-px saved colours.
        for (const GuiRecordedWidget& w : rig.recorder.widgets)
            if (w.kind == GuiWidgetKind::Button && !w.label.empty() && w.label[0] == '#' && w.label.size() == 7 &&
                std::abs(w.rect.width() - size) < 0.01f)
                out.push_back(&w);
        return out;
    }
};

// Installs a format table whose single entry, number 0, carries the given colours. The tests rely
// on cells without a style of their own showing this entry, as cells of an imported file would.
void import_format_zero(Workbook& wb, std::optional<Rgba> text, std::optional<Rgba> fill) {
    CellFormat zero;
    zero.text_colour = text;
    zero.fill_colour = fill;
    wb.sheets[0].cell_formats = std::make_shared<const std::vector<CellFormat>>(std::vector<CellFormat>{zero});
}

// The colour swatches recorded right after a widget, in order.
std::vector<const GuiRecordedWidget*> swatches_after(const GuiRig& rig, const GuiRecordedWidget* w, float size) {
    std::vector<const GuiRecordedWidget*> out;
    const std::vector<GuiRecordedWidget>& all = rig.recorder.widgets;
    // The start index comes from pointer subtraction, so w has to be a non-null widget of this
    // very recorder. Reading stops at the first widget that is not a swatch of the wanted size,
    // which keeps the next group's swatches out.
    for (size_t i = (size_t)(w - all.data()) + 1; i < all.size(); i++) {
        const GuiRecordedWidget& s = all[i];
        if (s.kind != GuiWidgetKind::Button || s.label.size() != 7 || s.label[0] != '#' ||
            std::abs(s.rect.width() - size) > 0.01f)
            break;
        out.push_back(&s);
    }
    return out;
}

// A text painted in this colour at this size.
bool painted_at(const GuiRig& rig, const char* text, uint32_t colour, float size) {
    // A paint records no font size, so the size is checked through the width: the painted
    // rectangle has to be as wide as the same text measured at that size.
    for (const GuiRecordedPaint& p : rig.recorder.paints)
        if (p.kind == GuiPaintKind::Text && p.text == text && p.colour == rgb(colour) &&
            std::abs(p.rect.width() - ui_text_extent(text, size).x) < 0.01f)
            return true;
    return false;
}

// Checks one target button of the Colours tab against its armed or resting look: size, background,
// outline, label colour and the bar in the colour it would apply. The recorder must already hold a
// frame drawn after the last change.
void expect_target_look(const Tab& t, const char* label, bool armed, uint32_t shown) {
    const GuiRecordedWidget* w = t.widget(label, GuiWidgetKind::Button);
    // In a helper, ASSERT returns from the helper only; the calling test carries on with its next
    // line.
    ASSERT_TRUE(w) << label;
    EXPECT_FLOAT_EQ(w->rect.width(), 66) << label;
    EXPECT_FLOAT_EQ(w->rect.height(), 28) << label;
    EXPECT_EQ(w->selected, armed) << label;
    const GuiRect& r = w->rect;
    bool pressed_fill = false, accent_stroke = false, rest_stroke = false;
    for (const GuiRecordedPaint& p : t.rig.recorder.paints) {
        // Only paints that cover exactly the button's rectangle count as background or outline.
        // The smaller ones inside it, such as the bar, are skipped.
        if (p.rect.x0 != r.x0 || p.rect.y0 != r.y0 || p.rect.x1 != r.x1 || p.rect.y1 != r.y1) continue;
        if (p.kind == GuiPaintKind::FilledRect && p.colour == rgb(0xD9F0EC)) pressed_fill = true;
        if (p.kind == GuiPaintKind::Rect && p.colour == rgb(0x0F766E) && p.width == 1.5f) accent_stroke = true;
        // The resting outline is thinner and partly see-through. The checks below demand it when
        // the button is not armed and forbid it when it is, so both looks cannot appear together.
        if (p.kind == GuiPaintKind::Rect && p.colour == rgb(0xD9DEE7, 140) && p.width == 1.0f) rest_stroke = true;
    }
    EXPECT_EQ(pressed_fill, armed) << label;
    EXPECT_EQ(accent_stroke, armed) << label;
    EXPECT_EQ(rest_stroke, !armed) << label;
    // The label at x0 + 29 in the armed or the plain text colour.
    bool label_ok = false;
    // The offset of 29 px separates the label from other text on the button, such as the glyph on
    // "Text". If nothing is painted there, label_ok stays false.
    for (const GuiRecordedPaint& p : t.rig.recorder.paints)
        if (p.kind == GuiPaintKind::Text && p.text == label && std::abs(p.rect.x0 - (r.x0 + 29)) < 0.01f)
            label_ok = p.colour == rgb(armed ? 0x115E59 : 0x1F2937);
    EXPECT_TRUE(label_ok) << label;
    // The colour bar in the shown colour.
    GuiRect bar{r.x0 + 6, r.y1 - 7, r.x0 + 22, r.y1 - 3};
    // The bar is 16 px wide and 4 px high near the bottom edge. Exactly one filled rectangle of
    // the shown colour may lie in it.
    EXPECT_EQ(t.paints_in(bar, GuiPaintKind::FilledRect, rgb(shown)).size(), 1u) << label;
}

}  // namespace

// Follows a new workbook from its default colours through a click on each target button, checking
// the look, the cells, the armed target, the recent list and the undo stack.
TEST(ColoursTab, NewWorkbookFillButtonFillsYellow) {
    Tab t;
    // Rows and columns 0 to 1, so four cells have to change with one click.
    t.wb.selection = Selection{0, 0, 1, 1};
    t.rig.frame(2);
    expect_target_look(t, "Fill", true, 0xFFFF00);
    expect_target_look(t, "Text", false, 0xC00000);
    const GuiRecordedWidget* fill = t.widget("Fill", GuiWidgetKind::Button);
    EXPECT_EQ(fill->hover_text, "Apply fill to the selection (#FFFF00) — chips and palettes land on the armed target");
    EXPECT_EQ(t.widget("Text", GuiWidgetKind::Button)->hover_text,
              "Apply text colour to the selection (#C00000) — chips and palettes land on the armed target");
    // Fill shows its colour in the square too; Text shows the glyph "A".
    GuiRect square{fill->rect.x0 + 6, fill->rect.y0 + 3, fill->rect.x0 + 22, fill->rect.y1 - 9};
    // The square spans y0 + 3 to y0 + 19 of the 28-px button and the bar starts at y0 + 21, so the
    // bar in the same yellow is not counted here.
    EXPECT_EQ(t.paints_in(square, GuiPaintKind::FilledRect, rgb(0xFFFF00)).size(), 1u);
    const GuiRecordedWidget* text = t.widget("Text", GuiWidgetKind::Button);
    EXPECT_EQ(t.paints_in(text->rect, GuiPaintKind::Text, rgb(0x1F2937)).size(), 2u) << "\"A\" and the label";
    // The "▾" menus, Fill's above Text's, and "Clear" under them.
    const GuiRecordedWidget* fill_menu = t.widget("▾", GuiWidgetKind::Menu);
    ASSERT_TRUE(fill_menu);
    EXPECT_EQ(fill_menu->hover_text, "Full colour picker for this target");
    EXPECT_NEAR(fill_menu->rect.x0, fill->rect.x1 + 2, 0.01);
    EXPECT_NEAR(text->rect.y0, fill->rect.y1 + 4, 0.01);
    // The first "Clear" button belongs to the armed target. The one for the saved colours has the
    // same label and follows at index 1.
    const GuiRecordedWidget* clear = t.widget("Clear", GuiWidgetKind::Button);
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->hover_text, "Remove the armed target's colour from the selection");
    EXPECT_GT(clear->rect.y0, text->rect.y1);

    ASSERT_TRUE(t.click(fill));
    for (uint32_t r = 0; r < 2; r++)
        for (uint32_t c = 0; c < 2; c++) EXPECT_EQ(t.fill(r, c), hex(0xFFFF00)) << r << c;
    EXPECT_EQ(t.wb.armed_colour_target, ColourTarget::Fill);
    EXPECT_EQ(t.wb.armed_fill_colour, hex(0xFFFF00));
    EXPECT_EQ(t.wb.recent_colours, (std::vector<Rgba>{hex(0xFFFF00)}));
    // The four cells are coloured in a single undo step.
    EXPECT_EQ(t.wb.undo_stack.size(), 1u);

    // Text while Fill is armed: armed first, then applied.
    ASSERT_TRUE(t.click(t.widget("Text", GuiWidgetKind::Button)));
    EXPECT_EQ(t.wb.armed_colour_target, ColourTarget::Text);
    EXPECT_EQ(t.text(1, 1), hex(0xC00000));
    // Applying the text colour must leave the fill from the earlier click in the same cell.
    EXPECT_EQ(t.fill(1, 1), hex(0xFFFF00));
    // The newest pick stands first.
    EXPECT_EQ(t.wb.recent_colours, (std::vector<Rgba>{hex(0xC00000), hex(0xFFFF00)}));
    // The click changed the workbook; the buttons show their swapped looks only once they are
    // drawn again.
    t.rig.frame();
    expect_target_look(t, "Text", true, 0xC00000);
    expect_target_look(t, "Fill", false, 0xFFFF00);
}

TEST(ColoursTab, TextButtonTakesTheImportedColourAndClearFallsBack) {
    Tab t;
    // Red text and a light blue fill now come from the format table, while the sheet's own styles
    // are still empty.
    import_format_zero(t.wb, hex(0xFF0000), hex(0xDDEBF7));
    t.wb.selection = Selection{2, 1, 3, 2};
    t.rig.frame(2);
    // The imported colour takes the place of the default #C00000 that a new workbook shows here.
    expect_target_look(t, "Text", false, 0xFF0000);
    EXPECT_NE(t.widget("Text", GuiWidgetKind::Button)->hover_text.find("(#FF0000)"), std::string::npos);
    expect_target_look(t, "Fill", true, 0xDDEBF7);
    ASSERT_TRUE(t.click(t.widget("Text", GuiWidgetKind::Button)));
    for (uint32_t r = 2; r <= 3; r++)
        for (uint32_t c = 1; c <= 2; c++) {
            // The click turns a colour that was only shown into one the cell owns. The imported
            // fill must not be copied along with it, so the cell's own fill stays unset.
            EXPECT_EQ(t.text(r, c), hex(0xFF0000)) << "written into the CellStyle " << r << c;
            EXPECT_FALSE(t.fill(r, c));
        }
    // Own fills beside the text colours; "Clear" with Text armed takes the text colours only.
    set_selection_colour(t.wb, 2, 1, 3, 2, ColourTarget::Fill, hex(0x92D050));
    set_selection_colour(t.wb, 2, 1, 3, 2, ColourTarget::Text, hex(0x0070C0));
    t.rig.frame();
    ASSERT_TRUE(t.click(t.widget("Clear", GuiWidgetKind::Button)));
    for (uint32_t r = 2; r <= 3; r++)
        for (uint32_t c = 1; c <= 2; c++) {
            EXPECT_FALSE(t.text(r, c)) << r << c;
            EXPECT_EQ(t.fill(r, c), hex(0x92D050)) << r << c;
        }
    // Once the cell's own colour is gone, the format table shows through again: the cursor cell
    // reads red, not "no colour".
    EXPECT_EQ(cursor_cell_colour(t.wb, ColourTarget::Text), hex(0xFF0000)) << "the imported colour shows again";
}

TEST(ColoursTab, TargetMenusArmTheirTargetAndPickTheDropdown) {
    struct Case {
        bool classic;
        const char* marker;  // a control only that dropdown has
    } cases[] = {{false, "High-contrast only"}, {true, "No fill"}};
    for (const Case& c : cases) {
        Tab t;
        t.wb.classic_picker = c.classic;
        // Armed to the other target first, so the check after the click proves that opening Fill's
        // menu changed it.
        t.wb.armed_colour_target = ColourTarget::Text;
        t.rig.frame(2);
        // Text's menu has the same label and comes second.
        ASSERT_TRUE(t.click(t.widget("▾", GuiWidgetKind::Menu, 0)));  // Fill's
        t.rig.frame();
        EXPECT_EQ(t.wb.armed_colour_target, ColourTarget::Fill) << c.marker;
        // The marker proves which dropdown opened, since the two cases look for different
        // controls.
        EXPECT_TRUE(t.rig.find(c.marker)) << c.marker;
        EXPECT_TRUE(t.wb.sheets[0].styles.empty()) << "opening applies nothing";
    }
}

// Goes through the group in one run: empty, filled by saving, used for picking, and cleared again.
// The later numbers depend on the earlier clicks, so steps cannot be reordered freely.
TEST(ColoursTab, SavedColoursPanelAndRecentRow) {
    Tab t;
    t.rig.frame(2);
    // Empty lists: the buttons and "No saved colours yet" only.
    const GuiRecordedWidget* save = t.widget("Save", GuiWidgetKind::Button);
    ASSERT_TRUE(save);
    EXPECT_FALSE(save->enabled) << "no selection";
    EXPECT_EQ(save->hover_text, "Save the active target colour");
    // Index 1, because the "Clear" of the armed target is drawn before this one.
    const GuiRecordedWidget* clear = t.widget("Clear", GuiWidgetKind::Button, 1);
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->enabled);
    EXPECT_EQ(clear->hover_text, "Clear saved styles");
    EXPECT_NEAR(clear->rect.y0, save->rect.y0, 0.01) << "side by side";
    ASSERT_TRUE(t.rig.find("No saved colours yet"));
    EXPECT_TRUE(painted_at(t.rig, "No saved colours yet", 0x667085, 11));
    EXPECT_FALSE(t.rig.find("Recent"));
    // An armed colour without a selection still leaves "Save" disabled.
    t.wb.armed_fill_colour = hex(0x123456);
    t.rig.frame();
    EXPECT_FALSE(t.widget("Save", GuiWidgetKind::Button)->enabled);

    // Nine saved colours: a row of eight and a row of one, 16 px, 3 px apart.
    t.wb.selection = Selection{0, 0, 0, 0};
    for (uint32_t i = 0; i < 9; i++) {
        // Nine different greys, from #101010 for i = 0 to #909090 for i = 8, so a position in the
        // list tells which save it came from.
        t.wb.armed_fill_colour = hex(0x101010 * (i + 1));
        t.rig.frame();
        ASSERT_TRUE(t.click(t.widget("Save", GuiWidgetKind::Button)));
    }
    ASSERT_EQ(t.wb.saved_colours.size(), 9u);
    // Each save goes to the front, so the list runs from the last saved colour to the first.
    EXPECT_EQ(t.wb.saved_colours.front(), hex(0x909090));
    t.rig.frame();
    EXPECT_FALSE(t.rig.find("No saved colours yet"));
    // The saved swatches are recorded directly after this "Clear" button, which makes it the
    // anchor for reading them.
    std::vector<const GuiRecordedWidget*> saved = swatches_after(t.rig, t.widget("Clear", GuiWidgetKind::Button, 1), 16);
    ASSERT_EQ(saved.size(), 9u);
    EXPECT_GT(saved[0]->rect.y0, t.widget("Save", GuiWidgetKind::Button)->rect.y1);
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(saved[i]->rect.y0, saved[0]->rect.y0, 0.01) << i;
        // Swatches 16 px wide with 3 px between them give a step of 19: number 7 starts 133 px to
        // the right of number 0.
        EXPECT_NEAR(saved[i]->rect.x0, saved[0]->rect.x0 + i * 19, 0.01) << i;
    }
    EXPECT_NEAR(saved[8]->rect.x0, saved[0]->rect.x0, 0.01);
    EXPECT_NEAR(saved[8]->rect.y0, saved[0]->rect.y1 + 3, 0.01);
    // The ninth swatch is the oldest colour and wraps to the start of the second row.
    EXPECT_EQ(saved[8]->label, "#101010");
    EXPECT_FALSE(t.rig.find("Recent")) << "saving records nothing";

    // A saved swatch colours the selection but records and arms nothing.
    t.wb.selection = Selection{4, 4, 5, 5};
    // A colour unlike any saved one, so the check after the click can tell whether the armed
    // colour was replaced.
    t.wb.armed_fill_colour = hex(0x00B0F0);
    t.rig.frame();
    // Looked up again, since the frame has redrawn the list the old pointers led into.
    saved = swatches_after(t.rig, t.widget("Clear", GuiWidgetKind::Button, 1), 16);
    ASSERT_EQ(saved.size(), 9u);
    ASSERT_TRUE(t.click(saved[3]));
    // Newest first, the list begins #909090, #808080, #707070, #606060, so index 3 is #606060.
    EXPECT_EQ(t.fill(5, 5), hex(0x606060));
    EXPECT_EQ(t.wb.armed_fill_colour, hex(0x00B0F0));
    EXPECT_TRUE(t.wb.recent_colours.empty());
    // The cursor's colour is now marked among the saved.
    t.rig.frame();
    saved = swatches_after(t.rig, t.widget("Clear", GuiWidgetKind::Button, 1), 16);
    ASSERT_EQ(saved.size(), 9u);
    // The cursor cell now has the colour of swatch 3, so that one alone has to be marked.
    for (int i = 0; i < 9; i++) EXPECT_EQ(saved[i]->selected, i == 3) << saved[i]->label;

    // A pick shows "Recent" at 10.5 px with its row; a recent swatch moves to the front.
    t.wb.armed_fill_colour.reset();
    ASSERT_TRUE(t.click(t.widget("Fill", GuiWidgetKind::Button)));  // shows the cursor's #606060
    ASSERT_TRUE(t.rig.click("#FF0000"));                             // a standard swatch
    // The palette pick came after the button, so it stands before #606060.
    EXPECT_EQ(t.wb.recent_colours, (std::vector<Rgba>{hex(0xFF0000), hex(0x606060)}));
    t.rig.frame();
    const GuiRecordedWidget* recent = t.rig.find("Recent");
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->kind, GuiWidgetKind::Label);
    EXPECT_TRUE(painted_at(t.rig, "Recent", 0x667085, 10.5f));
    std::vector<const GuiRecordedWidget*> row = swatches_after(t.rig, recent, 16);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_NEAR(row[0]->rect.y0, recent->rect.y1 + 4, 1);
    EXPECT_EQ(row[0]->label, "#FF0000");
    EXPECT_TRUE(row[0]->selected) << "the cursor's colour";
    EXPECT_NEAR(row[1]->rect.x0, row[0]->rect.x1 + 3, 0.01);
    // Using a recent colour reorders the list without making a duplicate: still two entries, now
    // swapped.
    ASSERT_TRUE(t.click(row[1]));
    EXPECT_EQ(t.wb.recent_colours, (std::vector<Rgba>{hex(0x606060), hex(0xFF0000)}));

    // "Clear" empties the saved colours.
    t.rig.frame();
    ASSERT_TRUE(t.click(t.widget("Clear", GuiWidgetKind::Button, 1)));
    EXPECT_TRUE(t.wb.saved_colours.empty());
    t.rig.frame();
    EXPECT_TRUE(t.rig.find("No saved colours yet"));
}

// Clicks each option on and off again, on both tabs that show it, with a fresh Tab for each of the
// four combinations.
TEST(ColoursTab, OptionsSwitches) {
    struct Case {
        const char* label;
        const char* hover;
        // A pointer to member lets the table name a field before a workbook exists. It is combined
        // with t.wb once the Tab has been made.
        bool Workbook::*flag;  // null: the canvas style's file colours
    } cases[] = {
        {"File colours",
         "Show the workbook's imported font and fill colours. Untick for a plain grid (layout, sizes and bold stay).",
         nullptr},
        {"Classic picker",
         "Use the classic Tessarolune picker in the Fill/Text dropdowns instead of the Excel-style palette",
         &Workbook::classic_picker},
    };
    for (RibbonTab tab : {RIBBON_TAB_COLOURS, RIBBON_TAB_HOME}) {
        for (const Case& c : cases) {
            Tab t;
            t.wb.ribbon_tab = tab;
            // The condition reads as (Home tab and has a flag). So the picker option is called
            // "Classic" on the Home tab, while "File colours" keeps its label on both.
            const char* label = tab == RIBBON_TAB_HOME && c.flag ? "Classic" : c.label;
            // A reference to the live field, so it shows the new value after each click. before is
            // a copy and keeps the starting value for comparison.
            bool& flag = c.flag ? t.wb.*c.flag : t.wb.canvas_style.file_colours;
            bool before = flag;
            t.rig.frame(2);
            const GuiRecordedWidget* box = t.widget(label, GuiWidgetKind::Checkbox);
            ASSERT_TRUE(box) << label;
            EXPECT_EQ(box->selected, before) << label;
            if (tab == RIBBON_TAB_COLOURS || !c.flag) EXPECT_EQ(box->hover_text, c.hover) << label;
            else EXPECT_EQ(box->hover_text, "Toggle between the Excel-style palette and the classic Tessarolune palette");
            ASSERT_TRUE(t.click(box));
            EXPECT_EQ(flag, !before) << label;
            t.rig.frame();
            // The box is looked up again after the redraw. The second click has to bring the
            // option back to where it began.
            ASSERT_TRUE(t.click(t.widget(label, GuiWidgetKind::Checkbox)));
            EXPECT_EQ(flag, before) << label;
        }
    }
}

// On the Home tab choosing a target and colouring are separate steps: "Cell" and "Text" only arm,
// and the swatches then colour the selection. On the Colours tab the target buttons do both in one
// click.
TEST(HomeColours, CellAndTextArmOnlyAndPaletteKeepsTheTarget) {
    Tab t;
    t.wb.ribbon_tab = RIBBON_TAB_HOME;
    t.wb.selection = Selection{0, 0, 1, 0};
    t.rig.frame(2);
    // The kind is part of the lookup, so a button or label of the same name is not taken for the
    // target choice.
    const GuiRecordedWidget* cell = t.widget("Cell", GuiWidgetKind::Selectable);
    const GuiRecordedWidget* text = t.widget("Text", GuiWidgetKind::Selectable);
    ASSERT_TRUE(cell && text);
    EXPECT_TRUE(cell->selected);
    EXPECT_FALSE(text->selected);
    EXPECT_EQ(cell->hover_text, "Apply colour to cell fill");
    EXPECT_EQ(text->hover_text, "Apply colour to text");
    const GuiRecordedWidget* clear = nullptr;
    // The Home tab has two "Clear" buttons, and the hover text tells the one for the active target
    // from the one for saved colours.
    for (const GuiRecordedWidget& w : t.rig.recorder.widgets)
        if (w.label == "Clear" && w.hover_text == "Clear colour for the active target") clear = &w;
    ASSERT_TRUE(clear);
    EXPECT_NEAR(clear->rect.y0, cell->rect.y0, 2) << "one row";
    // The standard row of ten 16-px swatches under the controls.
    const GuiRecordedWidget* red = t.rig.find("#FF0000");
    ASSERT_TRUE(red);
    EXPECT_FLOAT_EQ(red->rect.width(), 16);
    EXPECT_GT(red->rect.y0, cell->rect.y1);
    EXPECT_NEAR(red->rect.x0, cell->rect.x0, 3) << "left-aligned under the controls";

    ASSERT_TRUE(t.click(text));
    EXPECT_EQ(t.wb.armed_colour_target, ColourTarget::Text);
    EXPECT_TRUE(t.wb.sheets[0].styles.empty()) << "arming colours no cell";
    EXPECT_TRUE(t.wb.undo_stack.empty());
    t.rig.frame();
    EXPECT_TRUE(t.widget("Text", GuiWidgetKind::Selectable)->selected);
    EXPECT_FALSE(t.widget("Cell", GuiWidgetKind::Selectable)->selected);
    // The same swatch would set the fill if "Cell" were armed. With "Text" armed it has to colour
    // the text and leave the fill unset.
    ASSERT_TRUE(t.rig.click("#0070C0"));
    EXPECT_EQ(t.text(1, 0), hex(0x0070C0));
    EXPECT_FALSE(t.fill(1, 0));
    EXPECT_EQ(t.wb.recent_colours.front(), hex(0x0070C0));

    // "Clear" with Fill armed removes the fills only.
    set_selection_colour(t.wb, 0, 0, 1, 0, ColourTarget::Fill, hex(0xFFC000));
    t.rig.frame();
    ASSERT_TRUE(t.click(t.widget("Cell", GuiWidgetKind::Selectable)));
    // Arming "Cell" has not touched the fill, so what "Clear" removes next is really there.
    EXPECT_EQ(t.fill(0, 0), hex(0xFFC000));
    // Searched for again, because the frames since the first search have redrawn the recorder's
    // list.
    for (const GuiRecordedWidget& w : t.rig.recorder.widgets)
        if (w.label == "Clear" && w.hover_text == "Clear colour for the active target") clear = &w;
    ASSERT_TRUE(t.click(clear));
    EXPECT_FALSE(t.fill(0, 0));
    EXPECT_FALSE(t.fill(1, 0));
    EXPECT_EQ(t.text(1, 0), hex(0x0070C0));
}

TEST(HomeColours, PaletteOpensTheDropdownAndKeepsTheTarget) {
    for (bool classic : {false, true}) {
        Tab t;
        t.wb.ribbon_tab = RIBBON_TAB_HOME;
        t.wb.classic_picker = classic;
        // Text, and not the default Fill, so a palette that armed Fill on opening would be
        // noticed. It differs in this from the menus on the Colours tab, which arm their own
        // target.
        t.wb.armed_colour_target = ColourTarget::Text;
        t.rig.frame(2);
        ASSERT_TRUE(t.click(t.widget("Palette", GuiWidgetKind::Menu)));
        t.rig.frame();
        EXPECT_EQ(t.wb.armed_colour_target, ColourTarget::Text) << classic;
        // Present for the Excel-style dropdown and absent for the classic one, so the check holds
        // in both rounds of the loop.
        EXPECT_EQ(t.rig.find("High-contrast only") != nullptr, !classic) << "the Excel-style dropdown";
        EXPECT_TRUE(t.rig.find("Automatic")) << "the text target's first entry";
    }
}

TEST(HomeColours, MyStylesStacksItsButtonsBesideLargerSwatches) {
    Tab t;
    t.wb.ribbon_tab = RIBBON_TAB_HOME;
    t.wb.selection = Selection{0, 0, 0, 0};
    // An armed colour together with the selection is what enables "Save"; the saved list is still
    // empty, so "Clear" stays disabled.
    t.wb.armed_fill_colour = hex(0x00B050);
    t.rig.frame(2);
    const GuiRecordedWidget* save = t.widget("Save", GuiWidgetKind::Button);
    ASSERT_TRUE(save);
    EXPECT_TRUE(save->enabled);
    const GuiRecordedWidget* clear = nullptr;
    for (const GuiRecordedWidget& w : t.rig.recorder.widgets)
        if (w.label == "Clear" && w.hover_text == "Clear saved styles") clear = &w;
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->enabled);
    // Equal left edges, with "Clear" below, show the stacking. On the Colours tab the same two
    // buttons share a row.
    EXPECT_NEAR(clear->rect.x0, save->rect.x0, 0.01) << "stacked";
    EXPECT_GT(clear->rect.y0, save->rect.y1);
    const GuiRecordedWidget* empty = t.rig.find("No saved colours yet");
    ASSERT_TRUE(empty);
    EXPECT_GT(empty->rect.x0, save->rect.x1);
    // The number is kept because the pointer should not be used once the click and the next frame
    // have redrawn the widgets.
    float save_right = save->rect.x1;
    ASSERT_TRUE(t.click(save));
    EXPECT_EQ(t.wb.saved_colours, (std::vector<Rgba>{hex(0x00B050)}));
    t.rig.frame();
    // Saved colours are 18 px here and 16 px on the Colours tab. The size also keeps out the 16-px
    // standard swatch of the same green.
    std::vector<const GuiRecordedWidget*> big = t.swatches(18);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0]->label, "#00B050");
    EXPECT_GT(big[0]->rect.x0, save_right);
}
