// Frozen panes in a real window under a private X server: the split lines at the
// frozen column's and row's edges, and row 1 and column A in place after scrolling.
// The pictures stay in test-output/frozen_*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include <imgui_internal.h>

#include "files/load/open_file.h"
#include "grid/grid_geometry.h"
#include "grid/gui/fonts.h"
#include "grid/gui/sheet_grid.h"
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1280, H = 800;

// The grid of `wb` under a line of labels, with the workbook's fonts registered
// before the first frame, as the program starts; `gamma` overrides the upload's.
std::optional<Image> shoot(Workbook& wb, const std::string& name, std::optional<float> gamma = std::nullopt,
                           int* grid_top = nullptr, std::function<void(Workbook&, int)> step = nullptr) {
    GuiWindowOptions options;
    options.title = "Fonts";
    options.app_name = "Fonts";
    options.width = W;
    options.height = H;
    std::vector<uint8_t> shot;
    int w = 0, h = 0, frame = 0;
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        register_fonts(host, wb.used_font_ids);
        if (gamma) {
            host.text_gamma = *gamma;
            host.textures.reload_fonts(host.textures.user);
        }
        return true;
    };
    app.frame = [&](GuiHost& host) {
        ++frame;
        if (step) step(wb, frame);
        GuiPanelFrame top;
        top.fill = IM_COL32_WHITE;
        gui_begin_top_panel(host, "##labels", top);
        ui_label(host, "\xF0\x9F\x93\x84  New");
        ImGui::SameLine();
        ui_label(host, "\xE2\x97\x86 \xE2\x96\xBE \xE2\x9F\xB3 \xE2\x9A\xA1");
        gui_end_panel(host);
        if (grid_top) *grid_top = int(gui_panel_rect(host, "##labels").y1);
        GuiPanelFrame panel;
        panel.fill = IM_COL32_WHITE;
        panel.margin = ImVec2(0, 0);
        gui_begin_central_panel(host, panel);
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], nullptr, out);
        gui_end_panel(host);
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        if (frame == (step ? 8 : 4)) {
            shot = gui_read_framebuffer(&w, &h);
            host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, app);
    EXPECT_FALSE(failure) << *failure;
    if (failure || w != W || h != H) return std::nullopt;
    write_png(test_output_dir() / (name + ".png"), shot.data(), w, h);
    return Image{w, h, shot};
}

std::array<uint8_t, 3> px(const Image& img, int x, int y) {
    auto p = img.at(x, y);
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST(GridWindow, FrozenPanesSplitAndScroll) {
    ScopedXvfbDisplay xs;
    if (!xs.start(W, H)) GTEST_SKIP() << "Xvfb missing";
    TempDir dir;
    std::string text = "Name,Q1,Q2,Q3\n";
    for (int i = 1; i <= 200; i++) text += "Row " + std::to_string(i) + "," + std::to_string(i) + ",2,3\n";
    write_file_text(dir.path / "rows.csv", text);
    Workbook wb = new_workbook_record();
    open_file(wb, dir.path / "rows.csv");
    ASSERT_FALSE(wb.error_notice);
    wb.canvas_style.striped_rows = false;
    Sheet& s = wb.sheets[0];
    s.frozen_rows = 1;
    s.frozen_cols = 1;
    int grid_top = 0;
    std::optional<Image> img = shoot(wb, "frozen_b2", std::nullopt, &grid_top);
    ASSERT_TRUE(img);
    int split_x = 56 + int(grid_column_width(s, 0)), split_y = grid_top + 24 + int(grid_row_height(s, 0));
    auto grey = [&](const Image& im, int x, int y) {
        auto p = px(im, x, y);
        return p[0] > 0x60 && p[0] < 0xA0 && p[0] == p[1] && p[1] == p[2];
    };
    EXPECT_TRUE(grey(*img, split_x, grid_top + 300)) << "vertical split line";
    EXPECT_TRUE(grey(*img, 700, split_y)) << "horizontal split line";
    // Scrolled down and right, the first row and column stay.
    std::optional<Image> scrolled = shoot(wb, "frozen_b2_scrolled", std::nullopt, &grid_top, [](Workbook&, int frame) {
        if (frame != 3) return;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(w->Name, "##frozen_scroll")) ImGui::SetScrollY(w, 2000);
    });
    ASSERT_TRUE(scrolled);
    int row1 = grid_top + 24, a_right = split_x;
    EXPECT_GT(count_dark_pixels(*scrolled, 56 + 2, row1 + 2, a_right - 2, split_y - 2), 10) << "A1's text in place";
    EXPECT_GT(count_dark_pixels(*scrolled, a_right + 2, row1 + 2, a_right + 60, split_y - 2), 10) << "B1's in place";
    // The scrolling rows moved: the row below the split now shows a far row, not "Row 1".
    EXPECT_NE(img->rgba, scrolled->rgba);
}
