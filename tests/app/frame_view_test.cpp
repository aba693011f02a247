// The frame's zoom and start tab without a window: the wheel's clamp, the sheet
// zoom written back and restored, and QX_RIBBON_TAB's names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/frame_view.h"

namespace {

// The second sheet is a copy of the first, so the two differ only in their stored percentage.
// nullopt means that the sheet stores no zoom, which is shown as 100 %.
Workbook two_sheets(std::optional<uint16_t> a, std::optional<uint16_t> b) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.sheets.push_back(wb.sheets[0]);
    wb.sheets[0].zoom = a;
    wb.sheets[1].zoom = b;
    return wb;
}

}  // namespace

TEST(FrameZoom, WheelStaysWithinHalfToFourAndTheSheetStoresIt) {
    // 3.9 x 1.1 = 4.29 is cut to 4, and below 0.52 x 0.5 = 0.26 is raised to 0.5.
    EXPECT_FLOAT_EQ(zoom_after_gesture(3.9f, 1.1f), 4.0f);
    EXPECT_FLOAT_EQ(zoom_after_gesture(4.0f, 1.5f), 4.0f);
    EXPECT_FLOAT_EQ(zoom_after_gesture(0.52f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(zoom_after_gesture(1.25f, 1.0f), 1.25f) << "no gesture";
    EXPECT_FLOAT_EQ(zoom_after_gesture(1.25f, 0.0f), 1.25f) << "a broken delta changes nothing";

    Workbook wb = two_sheets(std::nullopt, std::nullopt);
    float f = sync_sheet_zoom(wb, 1.0f);  // first frame: the sheet's own 100 %
    EXPECT_FLOAT_EQ(f, 1.0f);
    EXPECT_FALSE(wb.sheets[0].zoom) << "100 % unchanged is not written";
    // Each result is fed back as the next frame's factor. 1.1 to the 15th is about 4.18, so
    // roughly half of the turns reach the limit and the rest must hold it.
    for (int turn = 0; turn < 30; turn++) f = sync_sheet_zoom(wb, zoom_after_gesture(f, 1.1f));
    EXPECT_FLOAT_EQ(f, 4.0f);
    EXPECT_EQ(wb.sheets[0].zoom, 400);
    f = sync_sheet_zoom(wb, 1.234f);
    EXPECT_EQ(wb.sheets[0].zoom, 123) << "rounded to a whole percentage";
}

TEST(FrameZoom, StoredZoomIsClampedWhenTheSheetBecomesActive) {
    struct Case {
        std::optional<uint16_t> stored;
        // Stored percentages are clamped to 10 to 400, a lower floor than the wheel's 50 %, so a
        // sheet stored at 10 to 49 % keeps its zoom when shown.
        float shown;
    } cases[] = {{5, 0.10f}, {9, 0.10f}, {75, 0.75f}, {400, 4.0f}, {1000, 4.0f}, {std::nullopt, 1.0f}};
    for (const Case& c : cases) {
        Workbook wb = two_sheets(c.stored, std::nullopt);
        // On a workbook's first sync the stored zoom wins over the factor passed in, here 1.0, and
        // the sheet is remembered as the last one zoomed.
        EXPECT_FLOAT_EQ(sync_sheet_zoom(wb, 1.0f), c.shown) << (c.stored ? *c.stored : 0);
        EXPECT_EQ(wb.last_zoomed_sheet, 0u);
    }
    // A factor within half a percent of the sheet's is kept as it is.
    Workbook wb = two_sheets(150, std::nullopt);
    // 1.503 is 0.3 of a percentage point from the stored 150, so it isn't snapped back to 1.5.
    EXPECT_FLOAT_EQ(sync_sheet_zoom(wb, 1.503f), 1.503f);
}

TEST(FrameZoom, SwitchingSheetsSwitchesTheFactor) {
    Workbook wb = two_sheets(75, 150);
    float f = 1.0f;
    for (int round = 0; round < 3; round++) {
        wb.active_sheet = 0;
        // From the second round on, f arrives as 1.5 from the other sheet. The switch has to load
        // this sheet's 75 before anything is written back, or 150 would overwrite it.
        f = sync_sheet_zoom(wb, f);
        EXPECT_FLOAT_EQ(f, 0.75f);
        f = sync_sheet_zoom(wb, f);  // a quiet frame keeps it
        EXPECT_FLOAT_EQ(f, 0.75f);
        wb.active_sheet = 1;
        f = sync_sheet_zoom(wb, f);
        EXPECT_FLOAT_EQ(f, 1.5f);
    }
    EXPECT_EQ(wb.sheets[0].zoom, 75);
    EXPECT_EQ(wb.sheets[1].zoom, 150);
    Workbook none = new_workbook_record();  // the welcome screen: no sync
    EXPECT_FLOAT_EQ(sync_sheet_zoom(none, 2.0f), 2.0f);
    EXPECT_FALSE(none.last_zoomed_sheet);
}

TEST(StartTab, NamesInAnyCase) {
    struct Case {
        std::optional<std::string> value;
        // An empty tab is expected only for an unset variable; a set but unknown name gives Home.
        // The whole name must match apart from case, so the leading space in " view" also leads to
        // Home.
        std::optional<RibbonTab> tab;
    } cases[] = {
        {"Colours", RIBBON_TAB_COLOURS},  {"colors", RIBBON_TAB_COLOURS},     {"DEVELOPER", RIBBON_TAB_DEVELOPER},
        {"file", RIBBON_TAB_FILE},        {"Insert", RIBBON_TAB_INSERT},      {"view", RIBBON_TAB_VIEW},
        {"Formulas", RIBBON_TAB_FORMULAS}, {"templates", RIBBON_TAB_TEMPLATES}, {"BloomBerg", RIBBON_TAB_BLOOMBERG},
        {"charts", RIBBON_TAB_HOME},      {"", RIBBON_TAB_HOME},              {" view", RIBBON_TAB_HOME},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(start_ribbon_tab(c.value), c.tab) << (c.value ? *c.value : "(unset)");
}

TEST(StartTab, ReadOnTheFirstFrameOnly) {
    // The environment is shared by the whole process, so an inherited value has to go before the
    // unset case is checked.
    unsetenv("QX_RIBBON_TAB");
    Workbook unset = new_workbook_record();
    unset.ribbon_tab = RIBBON_TAB_VIEW;
    read_start_ribbon_tab(unset);
    EXPECT_EQ(unset.ribbon_tab, RIBBON_TAB_VIEW) << "unset leaves the tab";

    setenv("QX_RIBBON_TAB", "Colours", 1);
    Workbook wb = new_workbook_record();
    read_start_ribbon_tab(wb);
    EXPECT_EQ(wb.ribbon_tab, RIBBON_TAB_COLOURS);
    wb.ribbon_tab = RIBBON_TAB_INSERT;
    // The variable still says Colours here. Reading it again would throw the user back to that tab
    // on every frame.
    read_start_ribbon_tab(wb);
    EXPECT_EQ(wb.ribbon_tab, RIBBON_TAB_INSERT) << "a later frame reads nothing";
    // The bytes FF and FE never occur in UTF-8. Staying on View tells this case apart from an
    // unknown name, which would select Home.
    setenv("QX_RIBBON_TAB", "\xff\xfe", 1);
    Workbook bad = new_workbook_record();
    bad.ribbon_tab = RIBBON_TAB_VIEW;
    read_start_ribbon_tab(bad);
    EXPECT_EQ(bad.ribbon_tab, RIBBON_TAB_VIEW) << "not UTF-8 counts as unset";
    unsetenv("QX_RIBBON_TAB");
}
