// What a cell shows in a real window under a private X server, read from an
// openpyxl workbook (tests/grid/fixtures/cell_look.xlsx, made by
// make_cell_look.py): formatted numbers as the file means them, "#" where a
// formatted number does not fit, colour sections, centred errors. The pictures
// stay in test-output/look_*.png; the texts are the frame's own record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "files/load/open_file.h"
#include "grid/cell_editing.h"
#include "grid/grid_colours.h"
#include "grid/grid_geometry.h"
#include "grid/gui/fonts.h"
#include "grid/gui/sheet_grid.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1280, H = 800;

const std::filesystem::path LOOK_BOOK = std::filesystem::path(QX_SOURCE_DIR) / "tests/grid/fixtures/cell_look.xlsx";

struct Shot {
    Image image;
    std::vector<GuiRecordedPaint> paints;
    // The recorded texts equal to `text`.
    std::vector<const GuiRecordedPaint*> texts(std::string_view text) const {
        std::vector<const GuiRecordedPaint*> out;
        for (const GuiRecordedPaint& p : paints)
            if (p.kind == GuiPaintKind::Text && p.text == text) out.push_back(&p);
        return out;
    }
    std::vector<std::string> all_texts() const {
        std::vector<std::string> out;
        for (const GuiRecordedPaint& p : paints)
            if (p.kind == GuiPaintKind::Text) out.push_back(p.text);
        return out;
    }
};

// Draws the active sheet over the whole window for a few frames and keeps the last
// one as test-output/<name>.png with what it recorded.
std::optional<Shot> shoot(Workbook& wb, const std::string& name, int width = W,
                          const std::function<void()>& in_frame = {}, int height = H) {
    GuiWindowOptions options;
    options.title = "Look";
    options.app_name = "Look";
    options.width = width;
    options.height = height;
    std::vector<uint8_t> shot;
    int w = 0, h = 0, frame = 0;
    GuiRecorder recorder;
    GuiWindowApp app;
    // The workbook's fonts registered as the program registers them.
    app.start = [&](GuiHost& host) {
        register_fonts(host, wb.used_font_ids);
        return true;
    };
    app.frame = [&](GuiHost& host) {
        ++frame;
        host.recorder = &recorder;
        GuiPanelFrame panel;
        panel.fill = IM_COL32(255, 255, 255, 255);
        panel.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, panel);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], nullptr, out);
        gui_end_panel(host);
        if (in_frame) in_frame();
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        if (frame == 4) {
            shot = gui_read_framebuffer(&w, &h);
            host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, app);
    EXPECT_FALSE(failure) << *failure;
    if (failure || w != width || h != height) return std::nullopt;
    write_png(test_output_dir() / (name + ".png"), shot.data(), w, h);
    return Shot{Image{w, h, shot}, recorder.paints};
}

struct XSession {
    XvfbServer x;
    std::optional<ScopedEnv> display, threads;
    bool start(int width = W, int height = H) {
        if (!have_program("Xvfb") || !x.start(width, height)) return false;
        display.emplace("DISPLAY", x.display);
        threads.emplace("LP_NUM_THREADS", "0");
        return true;
    }
};

Workbook open_look(const std::string& sheet) {
    Workbook wb = new_workbook_record();
    open_file(wb, LOOK_BOOK);
    EXPECT_FALSE(wb.error_notice) << *wb.error_notice;
    for (size_t i = 0; i < wb.sheets.size(); ++i)
        if (wb.sheets[i].name == sheet) wb.active_sheet = i;
    EXPECT_EQ(wb.sheets[wb.active_sheet].name, sheet);
    return wb;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& t : v) s += "[" + t + "] ";
    return s;
}

// Every cell's text as LibreOffice formats it (its CSV export of the shown texts).
TEST(CellLook, FormattedTextsAsLibreOfficeShowsThem) {
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    TempDir dir;
    std::filesystem::copy_file(LOOK_BOOK, dir.path / "look.xlsx");
    std::string cmd = "cd '" + dir.path.string() + "' && timeout 300 soffice -env:UserInstallation=file://" +
                      (dir.path / "profile").string() +
                      " --headless --convert-to "
                      "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' look.xlsx "
                      ">/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    Workbook wb = open_look("Formats");
    const Sheet& s = wb.sheets[wb.active_sheet];
    std::vector<std::vector<std::string>> peer = read_csv(read_file_text(dir.path / "look-Formats.csv"));
    ASSERT_GE(peer.size(), 20u);
    int compared = 0;
    for (size_t r = 0; r < peer.size(); ++r)
        for (size_t c = 0; c < peer[r].size(); ++c) {
            GridCellText t = grid_cell_text(s, r, c);
            std::string ours = t.text ? std::string(*t.text) : std::string();
            EXPECT_EQ(ours, peer[r][c]) << "row " << r + 1 << " column " << c + 1;
            compared += !peer[r][c].empty();
        }
    EXPECT_GE(compared, 45);
}

TEST(GridWindow, FormattedNumbersShowWhatTheFileMeans) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = open_look("Formats");
    std::optional<Shot> shot = shoot(wb, "look_formats");
    ASSERT_TRUE(shot);
    const char* const expected[] = {
        "1,234.6m", "1,234,568k", "\xE2\x82\xAC 1,234.50", "$3.50", "\xC2\xA3" "1,234.50", "\xE2\x82\xAC 22,640.00",
        "5.00", "-5.00", "7", "-", "Mar-24", "1-Mar-24", "1-Mar", "6:00 PM", "6:00:05 PM", "1.23E+04", "1 1/2",
        "12.3E+3", "#DIV/0!",
    };
    const Sheet& s = wb.sheets[wb.active_sheet];
    float bx0 = 56 + float(grid_column_span(s, 0, 1)), bx1 = bx0 + grid_column_width(s, 1);
    // The text drawn in column B (a bold fallback draws twice; headers are elsewhere).
    auto in_b = [&](const char* text) -> const GuiRecordedPaint* {
        for (const GuiRecordedPaint* p : shot->texts(text))
            if (p->rect.x0 >= bx0 && p->rect.x1 <= bx1 + 1) return p;
        return nullptr;
    };
    for (const char* text : expected) EXPECT_TRUE(in_b(text)) << text << " among " << joined(shot->all_texts());
    // The accounting zero: "$" at the left, its dash at the right, never "$-0".
    bool dash = false;
    for (const std::string& t : shot->all_texts()) {
        EXPECT_EQ(t.find("$-0"), std::string::npos) << t;
        dash |= t.size() > 4 && t.substr(0, 3) == "$  " && t.back() == '-';
    }
    EXPECT_TRUE(dash) << joined(shot->all_texts());
    // Colour sections in their colour.
    auto colour_of = [&](const char* text) { return in_b(text) ? in_b(text)->colour : 0u; };
    EXPECT_EQ(colour_of("5.00"), IM_COL32(255, 0, 0, 255));
    EXPECT_EQ(colour_of("-5.00"), IM_COL32(0, 0, 255, 255));
    EXPECT_EQ(colour_of("7"), IM_COL32(0, 0x80, 0, 255));
    // The error centred in B20.
    const GuiRecordedPaint* err = in_b("#DIV/0!");
    ASSERT_TRUE(err);
    EXPECT_NEAR((err->rect.x0 + err->rect.x1) / 2, (bx0 + bx1) / 2, 1.5);
    // Red ink in B7's rectangle on screen.
    int y7 = 24 + int(table_row_span(s, 0, 6)), h7 = int(table_row_height(s, 6));
    EXPECT_GT(count_pixels_near(shot->image, int(bx0), y7, int(bx1), y7 + h7, {255, 0, 0}, 60), 5);
}

// Conditions choose the section (and its colour); an accounting format's "* " puts
// the currency at the cell's left edge and the number at its right; a text's "*."
// fills the cell with dots.
TEST(GridWindow, ConditionsAndFillsAsWritten) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = open_look("Formats");
    wb.selection = Selection{40, 0, 40, 0};
    std::optional<Shot> shot = shoot(wb, "look_conditions");
    ASSERT_TRUE(shot);
    const Sheet& s = wb.sheets[wb.active_sheet];
    float bx0 = 56 + float(grid_column_span(s, 0, 1)), bx1 = bx0 + grid_column_width(s, 1);
    auto in_row = [&](uint64_t row) -> const GuiRecordedPaint* {
        float y0 = 24 + float(table_row_span(s, 0, row)), y1 = y0 + float(table_row_height(s, row));
        for (const GuiRecordedPaint& p : shot->paints)
            if (p.kind == GuiPaintKind::Text && p.rect.x0 >= bx0 - 1 && p.rect.x1 <= bx1 + 1 &&
                (p.rect.y0 + p.rect.y1) / 2 > y0 && (p.rect.y0 + p.rect.y1) / 2 < y1)
                return &p;
        return nullptr;
    };
    const char* const conditions[] = {"150.0", "50.00", "-150.0", "5.0K", "500"};
    for (size_t i = 0; i < std::size(conditions); ++i) {
        const GuiRecordedPaint* p = in_row(20 + i);
        ASSERT_TRUE(p) << "row " << 21 + i << " among " << joined(shot->all_texts());
        EXPECT_EQ(p->text, conditions[i]) << "row " << 21 + i;
    }
    EXPECT_EQ(in_row(24)->colour, IM_COL32(0, 0, 255, 255)) << "[Blue][>100]";
    // B26 and B27: "$" at the left edge, the number ending 2 px from the right one.
    for (uint64_t row : {25u, 26u}) {
        const GuiRecordedPaint* p = in_row(row);
        ASSERT_TRUE(p) << joined(shot->all_texts());
        EXPECT_EQ(p->text.substr(0, 3), "$  ") << p->text;
        EXPECT_GE(p->text.find_first_not_of(' ', 1), 8u) << p->text << ": blanks fill the cell";
        EXPECT_NE(p->text.find("1,234.50"), std::string::npos) << p->text;
        EXPECT_NEAR(p->rect.x1, bx1 - 2, 6) << p->text << " (the last blank stands for \")\")";
        EXPECT_LT(p->rect.x0, bx0 + 12) << p->text << ": a blank and less than a blank before the $";
        int y0 = 24 + int(table_row_span(s, 0, row)), y1 = y0 + int(table_row_height(s, row));
        EXPECT_GT(count_dark_pixels(shot->image, int(bx0), y0, int(bx0) + 14, y1), 8) << "the $ at the left";
    }
    // B28: "Total" and dots to the right edge.
    const GuiRecordedPaint* dots = in_row(27);
    ASSERT_TRUE(dots) << joined(shot->all_texts());
    EXPECT_EQ(dots->text.substr(0, 8), "Total...") << dots->text;
    EXPECT_GT(dots->rect.x1, bx1 - 8) << dots->text;
}

// A "_)" is as wide as ")", so the digits of a positive and a negative number end
// at one place, as the other programs draw them.
TEST(GridWindow, BlanksAsWideAsTheirCharacter) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = open_look("Formats");
    std::optional<Shot> shot = shoot(wb, "look_blanks");
    ASSERT_TRUE(shot);
    const Sheet& s = wb.sheets[wb.active_sheet];
    float bx0 = 56 + float(grid_column_span(s, 0, 1)), bx1 = bx0 + grid_column_width(s, 1);
    auto in_row = [&](uint64_t row) -> const GuiRecordedPaint* {
        float y0 = 24 + float(table_row_span(s, 0, row)), y1 = y0 + float(table_row_height(s, row));
        for (const GuiRecordedPaint& p : shot->paints)
            if (p.kind == GuiPaintKind::Text && p.rect.x0 >= bx0 - 1 && p.rect.x1 <= bx1 + 1 &&
                (p.rect.y0 + p.rect.y1) / 2 > y0 && (p.rect.y0 + p.rect.y1) / 2 < y1)
                return &p;
        return nullptr;
    };
    const GuiRecordedPaint* plus = in_row(28);
    const GuiRecordedPaint* minus = in_row(29);
    ASSERT_TRUE(plus && minus) << joined(shot->all_texts());
    EXPECT_EQ(plus->text, "1,234.0");
    EXPECT_EQ(minus->text, "(1,234.0)");
    EXPECT_EQ(minus->colour, IM_COL32(255, 0, 0, 255));
    // The positive one ends a ")" short of the negative one's end.
    EXPECT_NEAR(minus->rect.x1, bx1 - 4, 2);
    EXPECT_LT(plus->rect.x1, minus->rect.x1 - 2) << "the blank is not narrower than \")\"";
    EXPECT_GT(plus->rect.x1, minus->rect.x1 - 8) << "the blank is one \")\" wide";
}

// Built-in format 14, as openpyxl writes "mm-dd-yy", is the short date LibreOffice
// draws in en-US.
TEST(GridWindow, ShortDateAsLibreOfficeDrawsIt) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = open_look("Formats");
    std::optional<Shot> shot = shoot(wb, "look_short_date");
    ASSERT_TRUE(shot);
    const Sheet& s = wb.sheets[wb.active_sheet];
    float bx0 = 56 + float(grid_column_span(s, 0, 1)), bx1 = bx0 + grid_column_width(s, 1);
    float y0 = 24 + float(table_row_span(s, 0, 30)), y1 = y0 + float(table_row_height(s, 30));
    const GuiRecordedPaint* date = nullptr;
    for (const GuiRecordedPaint& p : shot->paints)
        if (p.kind == GuiPaintKind::Text && p.rect.x0 >= bx0 - 1 && p.rect.x1 <= bx1 + 1 &&
            (p.rect.y0 + p.rect.y1) / 2 > y0 && (p.rect.y0 + p.rect.y1) / 2 < y1)
            date = &p;
    ASSERT_TRUE(date) << joined(shot->all_texts());
    EXPECT_EQ(date->text, "3/5/2024");
}

// A formatted number, date, percent or currency too wide for its column shows "#"
// across the cell, never a cut number; General numbers are shortened as before.
TEST(GridWindow, NumbersThatDoNotFitShowHashes) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = open_look("Formats");
    std::optional<Shot> shot = shoot(wb, "look_hashes");
    ASSERT_TRUE(shot);
    const Sheet& s = wb.sheets[wb.active_sheet];
    float cx0 = 56 + float(grid_column_span(s, 0, 2)), cx1 = cx0 + grid_column_width(s, 2);
    int hashes = 0;
    for (const GuiRecordedPaint& p : shot->paints) {
        if (p.kind != GuiPaintKind::Text || p.rect.x0 < cx0 - 1 || p.rect.x1 > cx1 + 1 || p.rect.y0 > 24 + 22 * 5) continue;
        for (const char* cut : {"3,819.69", "819.69", "026-07-2", "5.0%", "2,640.00"})
            EXPECT_EQ(p.text.find(cut), std::string::npos) << "a cut number: " << p.text;
        if (!p.text.empty() && p.text.find_first_not_of('#') == std::string::npos) {
            hashes++;
            EXPECT_GE(p.rect.x0, cx0) << "inside the cell";
            EXPECT_LE(p.rect.x1, cx1);
        }
    }
    EXPECT_GE(hashes, 4) << joined(shot->all_texts());
    // The General 1227.06 of C5 is shortened when a shorter form fits, else "#" too: it
    // is never cut at the cell's edge.
    for (const GuiRecordedPaint& p : shot->paints)
        if (p.kind == GuiPaintKind::Text && p.rect.x1 > cx0 && p.rect.x0 < cx1)
            EXPECT_TRUE(p.rect.x0 >= cx0 && p.rect.x1 <= cx1) << "cut at the edge: " << p.text;
}

// A column cut by the window's right edge fits its number to the column's width,
// not to the part on screen.
TEST(GridWindow, ColumnCutByTheWindowEdgeKeepsItsNumber) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    Sheet& s = wb.sheets[0];
    // Find the column that the right edge cuts, and put the number in it.
    uint64_t col = 0;
    while (56 + grid_column_span(s, 0, col + 1) <= W - 20) col++;
    ASSERT_GT(56 + grid_column_span(s, 0, col + 1), W);
    set_cell_from_input(s, 0, col, "1227.06");
    set_cell_from_input(s, 1, col, "1234.5");
    std::optional<Shot> shot = shoot(wb, "look_edge");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->texts("1227.06").size(), 1u) << joined(shot->all_texts());
}

// A sheet whose data starts below row 1 or right of column A opens at A1: row 1
// and column A are on screen and the data sits in its own cells.
TEST(GridWindow, SheetsStartAtA1) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    for (const char* name : {"Late", "Margin"}) {
        Workbook wb = open_look(name);
        const Sheet& s = wb.sheets[wb.active_sheet];
        EXPECT_EQ(s.origin_row, 0u) << name;
        EXPECT_EQ(s.origin_col, 0u) << name;
        std::optional<Shot> shot = shoot(wb, std::string("look_start_") + name);
        ASSERT_TRUE(shot);
        EXPECT_FALSE(shot->texts("A").empty()) << name << ": " << joined(shot->all_texts());
        EXPECT_FALSE(shot->texts("1").empty()) << name;
        auto inside = [&](const char* text, uint64_t row, uint64_t col) {
            std::vector<const GuiRecordedPaint*> t = shot->texts(text);
            if (t.empty()) return false;
            float x0 = 56 + float(grid_column_span(s, 0, col)), y0 = 24 + float(table_row_span(s, 0, row));
            float cy = (t[0]->rect.y0 + t[0]->rect.y1) / 2;
            return t[0]->rect.x0 >= x0 && t[0]->rect.x0 < x0 + grid_column_width(s, col) && cy >= y0 &&
                   cy < y0 + table_row_height(s, row);
        };
        if (std::string(name) == "Late") EXPECT_TRUE(inside("far down", 27, 0)) << joined(shot->all_texts());
        if (std::string(name) == "Margin") {
            EXPECT_TRUE(inside("INVOICE", 1, 1)) << joined(shot->all_texts());
            EXPECT_TRUE(inside("120.5", 3, 2));
        }
    }
}

// Formatting beyond the values and borders as written: an empty bordered box and a
// swatch, double, dotted, dashed, medium and thick lines, a merged range's outline
// on all four sides, a whole-row fill.
TEST(GridWindow, BordersFillsAndMergesAsWritten) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = open_look("Boxes");
    wb.selection = Selection{30, 0, 30, 0};
    std::optional<Shot> shot = shoot(wb, "look_boxes");
    ASSERT_TRUE(shot);
    const Image& img = shot->image;
    const Sheet& s = wb.sheets[wb.active_sheet];
    auto x_of = [&](uint64_t c) { return 56 + int(grid_column_span(s, 0, c)); };
    auto y_of = [&](uint64_t r) { return 24 + int(table_row_span(s, 0, r)); };
    auto dark = [&](int x0, int y0, int x1, int y1) { return count_pixels_near(img, x0, y0, x1, y1, {0, 0, 0}, 90); };
    // B2: an empty box, its four sides drawn.
    int bx0 = x_of(1), bx1 = x_of(2), by0 = y_of(1), by1 = y_of(2);
    EXPECT_GT(dark(bx0 + 4, by0 - 1, bx1 - 4, by0 + 1), (bx1 - bx0) / 2) << "top";
    EXPECT_GT(dark(bx0 + 4, by1 - 2, bx1 - 4, by1), (bx1 - bx0) / 2) << "bottom";
    EXPECT_GT(dark(bx0 - 1, by0 + 3, bx0 + 1, by1 - 3), (by1 - by0) / 2) << "left";
    // D2: a red swatch without a value.
    EXPECT_GT(count_pixels_near(img, x_of(3) + 2, by0 + 2, x_of(4) - 2, by1 - 2, {255, 0, 0}, 10), 100);
    // Bottom lines of row 4 and 6: count the dark rows and the gaps along them.
    auto dark_rows = [&](uint64_t col, uint64_t row) {
        int x0 = x_of(col) + 4, x1 = x_of(col + 1) - 4, yb = y_of(row + 1);
        int rows = 0;
        for (int y = yb - 5; y < yb + 2; ++y) rows += dark(x0, y, x1, y + 1) > (x1 - x0) / 3;
        return rows;
    };
    auto runs_along = [&](uint64_t col, uint64_t row) {
        int x0 = x_of(col) + 4, x1 = x_of(col + 1) - 4, yb = y_of(row + 1);
        int best = 0;
        for (int y = yb - 3; y < yb + 1; ++y) {
            int runs = 0;
            bool in = false;
            for (int x = x0; x < x1; ++x) {
                bool d = dark(x, y, x + 1, y + 1) > 0;
                runs += d && !in;
                in = d;
            }
            best = std::max(best, runs);
        }
        return best;
    };
    int dbl = 0;
    {
        int x = x_of(1) + 20, yb = y_of(4);
        bool in = false;
        for (int y = yb - 6; y < yb + 3; ++y) {
            bool d = dark(x, y, x + 1, y + 1) > 0;
            dbl += d && !in;
            in = d;
        }
    }
    EXPECT_EQ(dbl, 2) << "a double line is two lines";
    int dotted = runs_along(3, 3), dashed = runs_along(5, 3);
    EXPECT_GT(dotted, dashed * 3 / 2) << "dots are closer than dashes: " << dotted << " vs " << dashed;
    EXPECT_GT(dashed, 5);
    EXPECT_GT(dark_rows(1, 5), dark_rows(3, 5)) << "thick is thicker than medium";
    EXPECT_GE(dark_rows(3, 5), 2) << "medium is thicker than thin";
    // The merged B8:D10: its blue outline on all four sides.
    int mx0 = x_of(1), mx1 = x_of(4), my0 = y_of(7), my1 = y_of(10);
    auto blue = [&](int x0, int y0, int x1, int y1) { return count_pixels_near(img, x0, y0, x1, y1, {0, 0, 255}, 60); };
    EXPECT_GT(blue(mx0 + 4, my0 - 2, mx1 - 4, my0 + 2), (mx1 - mx0) / 2) << "top";
    EXPECT_GT(blue(mx0 + 4, my1 - 3, mx1 - 4, my1 + 1), (mx1 - mx0) / 2) << "bottom";
    EXPECT_GT(blue(mx0 - 2, my0 + 4, mx0 + 2, my1 - 4), (my1 - my0) / 2) << "left";
    EXPECT_GT(blue(mx1 - 3, my0 + 4, mx1 + 1, my1 - 4), (my1 - my0) / 2) << "right";
    // Row 12 filled yellow across, values or not.
    int y12 = y_of(11) + 4;
    EXPECT_GT(count_pixels_near(img, x_of(0) + 2, y12, x_of(3), y12 + 4, {255, 255, 0}, 10), 100) << "whole-row fill";
}

// Right-aligned text spills left and centred text both ways over empty cells; the
// last line of a wrapped cell is whole; a pictograph is drawn, never as "?".
TEST(GridWindow, TextSpillsWrapsAndPictographs) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = open_look("Text");
    wb.selection = Selection{30, 0, 30, 0};
    std::optional<Shot> shot = shoot(wb, "look_text");
    ASSERT_TRUE(shot);
    const Sheet& s = wb.sheets[wb.active_sheet];
    auto x_of = [&](uint64_t c) { return 56.0f + float(grid_column_span(s, 0, c)); };
    auto y_of = [&](uint64_t r) { return 24.0f + float(table_row_span(s, 0, r)); };
    auto drawn = [&](const char* text) -> const GuiRecordedPaint* {
        std::vector<const GuiRecordedPaint*> t = shot->texts(text);
        return t.size() == 1 ? t[0] : nullptr;
    };
    // C2 right-aligned: the text ends at C's right edge and starts left of C.
    const GuiRecordedPaint* right = drawn("Right aligned spills left");
    ASSERT_TRUE(right) << joined(shot->all_texts());
    EXPECT_LT(right->rect.x0, x_of(2));
    EXPECT_NEAR(right->rect.x1, x_of(3) - 6, 2);
    int y2 = int(y_of(1)), h2 = int(table_row_height(s, 1));
    EXPECT_GT(count_dark_pixels(shot->image, int(right->rect.x0), y2, int(x_of(2)), y2 + h2), 20) << "ink left of C";
    // D4 centred: ink on both sides of D, centred on it.
    const GuiRecordedPaint* centred = drawn("INVOICE CENTRED TITLE");
    ASSERT_TRUE(centred) << joined(shot->all_texts());
    EXPECT_LT(centred->rect.x0, x_of(3));
    EXPECT_GT(centred->rect.x1, x_of(4));
    EXPECT_NEAR((centred->rect.x0 + centred->rect.x1) / 2, (x_of(3) + x_of(4)) / 2, 1.5);
    int y4 = int(y_of(3)), h4 = int(table_row_height(s, 3));
    EXPECT_GT(count_dark_pixels(shot->image, int(centred->rect.x0), y4, int(x_of(3)), y4 + h4), 20) << "left part";
    EXPECT_GT(count_dark_pixels(shot->image, int(x_of(4)), y4, int(centred->rect.x1), y4 + h4), 20) << "right part";
    // No grid line crosses the spilled text: the column edge left of C is clear above the
    // glyphs (whose edges may be any grey), where the next edge has its line.
    EXPECT_EQ(count_pixels_near(shot->image, int(x_of(2)) - 1, y2 + 1, int(x_of(2)), y2 + 4, {0xE2, 0xE2, 0xE2}, 3), 0);
    EXPECT_EQ(count_pixels_near(shot->image, int(x_of(6)) - 1, y2 + 1, int(x_of(6)), y2 + 4, {0xE2, 0xE2, 0xE2}, 3), 3);
    // B6 wrapped in a row of three lines: every line inside the row.
    float y6 = y_of(5), y7 = y_of(6);
    int lines = 0;
    for (const GuiRecordedPaint& p : shot->paints)
        if (p.kind == GuiPaintKind::Text && p.rect.x0 >= x_of(1) && p.rect.x0 < x_of(2) && p.rect.y0 >= y6 - 1 &&
            p.rect.y0 < y7) {
            lines++;
            EXPECT_LE(p.rect.y1, y7) << "a line cut by the row's bottom: " << p.text;
        }
    EXPECT_GE(lines, 3) << joined(shot->all_texts());
    // F8's pictograph is drawn: ink in the middle of the text, not a question mark box.
    const GuiRecordedPaint* smile = drawn("Smile \xF0\x9F\x98\x80 end");
    ASSERT_TRUE(smile) << joined(shot->all_texts());
    EXPECT_GT(smile->rect.x1 - smile->rect.x0, 60);
}

// A sheet saved without grid lines and headings is drawn without them.
TEST(GridWindow, SheetWithoutGridLines) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = open_look("Plain");
    EXPECT_FALSE(wb.sheets[wb.active_sheet].show_grid_lines);
    EXPECT_FALSE(wb.sheets[wb.active_sheet].show_headings);
    wb.selection = Selection{30, 0, 30, 0};
    std::optional<Shot> shot = shoot(wb, "look_plain");
    ASSERT_TRUE(shot);
    EXPECT_EQ(count_pixels_near(shot->image, 60, 70, 600, 400, {0xE2, 0xE2, 0xE2}, 3), 0) << "no grid lines";
    EXPECT_FALSE(shot->texts("no lines").empty());
}

// A sheet saved with its headings off has no column letters and row numbers: its
// cells start at the window's top-left corner, with frozen panes too.
TEST(GridWindow, SheetWithoutHeadings) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    for (const char* name : {"Plain", "PlainFrozen"}) {
        Workbook wb = open_look(name);
        const Sheet& s = wb.sheets[wb.active_sheet];
        EXPECT_FALSE(s.show_headings) << name;
        wb.selection = Selection{30, 0, 30, 0};
        std::optional<Shot> shot = shoot(wb, std::string("look_headings_") + name);
        ASSERT_TRUE(shot);
        for (const char* header : {"A", "B", "C", "1", "2", "3"})
            EXPECT_TRUE(shot->texts(header).empty()) << name << " draws the header " << header;
        const char* text = std::string(name) == "Plain" ? "no lines" : "body";
        uint64_t row = std::string(name) == "Plain" ? 1 : 4, col = std::string(name) == "Plain" ? 1 : 2;
        std::vector<const GuiRecordedPaint*> t = shot->texts(text);
        ASSERT_EQ(t.size(), 1u) << name << ": " << joined(shot->all_texts());
        float x0 = float(grid_column_span(s, 0, col)), y0 = float(table_row_span(s, 0, row));
        EXPECT_GE(t[0]->rect.x0, x0) << name;
        EXPECT_LT(t[0]->rect.x0, x0 + 12) << name;
        float cy = (t[0]->rect.y0 + t[0]->rect.y1) / 2;
        EXPECT_GT(cy, y0) << name;
        EXPECT_LT(cy, y0 + table_row_height(s, row)) << name;
    }
}

// The ink of a rectangle as a mask cut to its bounding box: a text's shape.
std::vector<std::string> ink_mask(const Image& img, int x0, int y0, int x1, int y1) {
    std::vector<std::string> rows;
    int top = y1, bottom = y0, left = x1, right = x0;
    auto dark = [&](int x, int y) { return img.at(x, y)[1] < 0xB0; };
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            if (dark(x, y)) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x), right = std::max(right, x);
    for (int y = top; y <= bottom; y++) {
        std::string row;
        for (int x = left; x <= right; x++) row += dark(x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Row numbers are drawn in the monospace face, as in the frozen view: row 10's label
// has the shape of "10" in that face, not in the proportional one.
TEST(GridWindow, RowNumbersInTheMonospaceFace) {
    XSession xs;
    if (!xs.start()) GTEST_SKIP() << "Xvfb missing";
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.selection = Selection{30, 0, 30, 0};
    // The two references, drawn over the grid's far corner in the headers' colours.
    const GuiRect mono_at{1100, 700, 1150, 730}, plain_at{1180, 700, 1230, 730};
    std::optional<Shot> shot = shoot(wb, "look_row_numbers", W, [&] {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        GridColours gc = grid_colours(wb.sheets[0], wb.canvas_style);
        ImU32 fill = IM_COL32(gc.header_fill.r, gc.header_fill.g, gc.header_fill.b, 255);
        ImU32 text = IM_COL32(gc.header_text.r, gc.header_text.g, gc.header_text.b, 255);
        fg->AddRectFilled(ImVec2(mono_at.x0, mono_at.y0), ImVec2(plain_at.x1, plain_at.y1), fill);
        fg->AddText(monospace_font(), 12, ImVec2(mono_at.x0 + 10, mono_at.y0 + 8), text, "10");
        fg->AddText(ImGui::GetFont(), 12, ImVec2(plain_at.x0 + 10, plain_at.y0 + 8), text, "10");
    });
    ASSERT_TRUE(shot);
    const GuiRecordedPaint* label = nullptr;
    for (const GuiRecordedPaint* p : shot->texts("10"))
        if (p->rect.x1 <= 56) label = p;
    ASSERT_TRUE(label) << joined(shot->all_texts());
    std::vector<std::string> drawn = ink_mask(shot->image, 0, int(label->rect.y0) - 2, 55, int(label->rect.y1) + 2);
    std::vector<std::string> mono = ink_mask(shot->image, int(mono_at.x0), int(mono_at.y0), int(mono_at.x1), int(mono_at.y1));
    std::vector<std::string> plain = ink_mask(shot->image, int(plain_at.x0), int(plain_at.y0), int(plain_at.x1), int(plain_at.y1));
    ASSERT_NE(mono, plain) << "the two faces draw \"10\" alike";
    EXPECT_EQ(drawn, mono);
}

// A workbook another program saved beside LibreOffice's rendering of it: every text
// LibreOffice shows for the sheet (its CSV export of the shown texts) is this grid's
// text of the cell, and those inside the window are drawn. `left` lists the cells
// ("B12") where LibreOffice's text is its own choice and not the file's meaning;
// those must differ from it, so that the list stays true. `hashes` lists the cells
// too narrow for their number, which LibreOffice's picture shows as "###" too; every
// other number is drawn whole.
struct PeerSheet {
    std::filesystem::path file;
    const char* sheet = "";
    const char* shot = "";
    int width = W, height = H;
    std::vector<std::string> left;
    int least_drawn = 10;
    std::optional<std::vector<std::string>> hashes;  // none: any cell may show "#"
};

std::string cell_name(size_t row, size_t col) {
    std::string letters;
    for (size_t c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), char('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// The middle of row `row`'s number in the row headers, when drawn above `bottom`.
std::optional<float> row_centre(const Shot& shot, uint64_t row, float bottom) {
    for (const GuiRecordedPaint* g : shot.texts(std::to_string(row + 1)))
        if (g->rect.x1 <= 56 && g->rect.y1 < bottom) return (g->rect.y0 + g->rect.y1) / 2;
    return std::nullopt;
}

void expect_texts_as_libreoffice(const PeerSheet& p) {
    TempDir dir;
    // LibreOffice is given the file without its formulas: it shows the stored results,
    // as this grid does, rather than computing the clock's date or functions it lacks.
    write_file_text(dir.path / "strip.py",
                    "import re, sys, zipfile\n"
                    "src, dst = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)\n"
                    "for info in src.infolist():\n"
                    "    data = src.read(info.filename)\n"
                    "    if info.filename.startswith('xl/worksheets/sheet'):\n"
                    "        data = re.sub(rb'<f[^>]*/>|<f[^>]*>.*?</f>', b'', data, flags=re.S)\n"
                    "    if info.filename != 'xl/calcChain.xml':\n"
                    "        dst.writestr(info, data)\n"
                    "dst.close()\n");
    ASSERT_EQ(run_command("python3 '" + (dir.path / "strip.py").string() + "' '" + p.file.string() + "' '" +
                          (dir.path / "t.xlsx").string() + "'"),
              0);
    std::string cmd = "cd '" + dir.path.string() + "' && timeout 300 soffice -env:UserInstallation=file://" +
                      (dir.path / "profile").string() +
                      " --headless --convert-to "
                      "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' t.xlsx "
                      ">/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    Workbook wb = new_workbook_record();
    open_file(wb, p.file);
    ASSERT_FALSE(wb.error_notice) << *wb.error_notice;
    for (size_t i = 0; i < wb.sheets.size(); ++i)
        if (wb.sheets[i].name == p.sheet) wb.active_sheet = i;
    const Sheet& s = wb.sheets[wb.active_sheet];
    ASSERT_EQ(s.name, p.sheet);
    wb.selection = Selection{2000, 0, 2000, 0};
    std::optional<Shot> shot = shoot(wb, p.shot, p.width, {}, p.height);
    ASSERT_TRUE(shot);
    std::vector<std::vector<std::string>> peer =
        read_csv(read_file_text(dir.path / (std::string("t-") + p.sheet + ".csv")));
    ASSERT_GE(peer.size(), 10u);
    int compared = 0, drawn = 0;
    for (size_t r = 0; r < peer.size(); ++r)
        for (size_t c = 0; c < peer[r].size(); ++c) {
            std::string theirs = peer[r][c];
            GridCellText t = grid_cell_text(s, r, c);
            std::string ours = t.text ? std::string(*t.text) : std::string();
            if (theirs.empty() && ours.empty()) continue;
            std::string name = cell_name(r, c);
            if (std::find(p.left.begin(), p.left.end(), name) != p.left.end()) {
                EXPECT_NE(ours, theirs) << p.sheet << " " << name << " is no longer a difference";
                continue;
            }
            EXPECT_EQ(ours, theirs) << p.sheet << " " << name;
            compared++;
            if (ours.empty()) continue;
            // Inside the window's first screen: drawn, whole or as "#" where a number
            // does not fit. Blanks may be drawn as a gap (a "_)" or a "* " fill).
            // The row is where its number is drawn (the frozen view draws rows at their
            // own height, the scrolling one at 21 px at least).
            std::optional<float> row_y = row_centre(*shot, r, p.height - 30);
            float x = 56 + float(grid_column_span(s, 0, c));
            if (!row_y || x + grid_column_width(s, c) > p.width) continue;
            auto ink = [](std::string t) {
                t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
                return t;
            };
            bool found = ink(ours).empty();
            for (const GuiRecordedPaint& g : shot->paints) {
                if (g.kind != GuiPaintKind::Text || g.text.empty() || g.rect.x1 <= 56) continue;
                bool in_row = std::fabs((g.rect.y0 + g.rect.y1) / 2 - *row_y) < 5;
                found |= in_row && ink(g.text) == ink(ours);
                bool hash = in_row && ink(g.text) != ink(ours) && g.text.find_first_not_of('#') == std::string::npos &&
                            g.rect.x0 >= x && g.rect.x1 <= x + grid_column_width(s, c) + 1;
                if (hash && p.hashes && std::find(p.hashes->begin(), p.hashes->end(), name) == p.hashes->end())
                    ADD_FAILURE() << p.sheet << " " << name << " [" << ours << "] is drawn as " << g.text;
                found |= hash;
            }
            EXPECT_TRUE(found) << p.sheet << " " << name << " [" << ours << "] among " << joined(shot->all_texts());
            drawn++;
        }
    EXPECT_GE(compared, 20) << p.sheet;
    EXPECT_GE(drawn, p.least_drawn) << p.sheet;
}

const std::filesystem::path CORPUS = std::filesystem::path(QX_SOURCE_DIR) / "tests/corpus/excel";
const std::filesystem::path FIXTURES = std::filesystem::path(QX_SOURCE_DIR) / "tests/grid/fixtures";

TEST(GridWindow, TemplatesShowTheTextsLibreOfficeShows) {
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    XSession xs;
    if (!xs.start(W, 2150)) GTEST_SKIP() << "Xvfb missing";
    expect_texts_as_libreoffice(
        {CORPUS / "templates_invoice.xlsx", "Invoice", "look_invoice", W, H, {}, 10, {{"H28"}}});
    expect_texts_as_libreoffice(
        {CORPUS / "templates_gantt_project_tracker.xlsx", "Tasks", "look_gantt", W, H, {}, 10, {{}}});
    // The models of make_look_models.py: a timesheet, every common number format, a
    // model with frozen panes.
    expect_texts_as_libreoffice(
        {FIXTURES / "look_timesheet.xlsx", "Timesheet", "look_timesheet", W, H, {}, 100, {{"B29"}}});
    expect_texts_as_libreoffice(
        {FIXTURES / "look_formats.xlsx", "Built-in", "look_builtin", W, 1400, {}, 100, {{}}});
    // LibreOffice's own choices, not the file's meaning: it drops the minus of a negative
    // that rounds to zero ("0.0" for -1234.567 under #,##0.0,, where the other programs
    // show "-0.0"), and its en-US long time has a leading zero ("06:04:05 PM").
    expect_texts_as_libreoffice(
        {FIXTURES / "look_formats.xlsx", "Custom", "look_custom", W, 2150, {"C3", "C4", "C6", "B66"}, 100,
         {{"C54", "C65"}}});
    expect_texts_as_libreoffice({FIXTURES / "look_frozen.xlsx", "Model", "look_frozen", W, H, {}, 200, {{}}});
    Workbook frozen = new_workbook_record();
    open_file(frozen, FIXTURES / "look_frozen.xlsx");
    EXPECT_EQ(frozen.sheets[0].frozen_rows, 1u);
    EXPECT_EQ(frozen.sheets[0].frozen_cols, 1u);
}

}  // namespace
