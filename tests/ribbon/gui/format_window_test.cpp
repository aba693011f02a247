// The "Format Cells" window and the Home tab's Font and Alignment groups in a
// real window under a private X server. Pictures: test-output/format_cells_*.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "imgui_internal.h"
#include "model/format/cell_style.h"
#include "platform/gui/gui_window.h"
#include "ribbon/format_cells.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

using Rgb = std::array<uint8_t, 3>;
// Splits 0xRRGGBB into bytes, each cast keeping the low eight bits: 0xD9F0EC gives D9, F0, EC.
Rgb hex(uint32_t c) { return {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c}; }
Rgb px(const Image& img, int x, int y) {
    auto p = img.at(x, y);
    return {p[0], p[1], p[2]};
}

// Returns the first widget so labelled, or null. The pointer leads into rec.widgets, so it holds
// only while that list stays unchanged.
const GuiRecordedWidget* find(const GuiRecorder& rec, const std::string& label) {
    for (const GuiRecordedWidget& w : rec.widgets)
        if (w.label == label) return &w;
    return nullptr;
}

}  // namespace

TEST(RibbonWindow, FormatCellsDialogAndFontGroup) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(1280, 800));
    const char* old_display = getenv("DISPLAY");
    // Copied because setenv may invalidate the pointer from getenv. old_display itself is later
    // used only to tell an unset variable from an empty one.
    std::string saved = old_display ? old_display : "";
    setenv("DISPLAY", x.display.c_str(), 1);

    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.selection = Selection{0, 0, 0, 0};
    load_format_cells_dialog(wb);
    // Set after the dialog is loaded, so these are the values it shows: two decimals and a
    // separator turn the sample into 1,234.57.
    wb.format_cells.category = FORMAT_CATEGORY_NUMBER;
    wb.format_cells.decimals = 2;
    wb.format_cells.thousands = true;

    GuiWindowOptions options;
    options.title = "Format";
    options.app_name = "Format";
    options.width = 1280;
    options.height = 800;
    GuiRecorder rec, shot_rec;
    Image shot;
    ImVec2 window_size, window_pos;
    int frame = 0;
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        host.recorder = &rec;
        // Without animation the sampled colours are final ones, not a step of a fade.
        gui_set_animation_time(host, 0);
        return true;
    };
    app.frame = [&](GuiHost& host) {
        frame++;
        ImGui::SetNextWindowPos(ImVec2(700, 250), ImGuiCond_FirstUseEver);
        bool open = true;
        if (gui_begin_window("Format Cells", &open, ImVec2(440, 420),
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize))
            format_cells_dialog(wb, host);
        // Has to be read before End, while the dialog is still the current window.
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        window_size = w->Size;
        window_pos = w->Pos;
        // Called whether or not the window's contents were drawn, as ImGui requires for each
        // Begin.
        ImGui::End();
        GuiPanelFrame frame_look;
        frame_look.fill = IM_COL32(0xF7, 0xF8, 0xFA, 255);
        frame_look.margin = ImVec2(8, 5);
        gui_begin_top_panel(host, "##ribbon", frame_look);
        ribbon_host(wb, host);
        gui_end_panel(host);
        GuiPanelFrame central;
        central.fill = IM_COL32(255, 255, 255, 255);
        gui_begin_central_panel(host, central);
        gui_end_panel(host);
        // Keeps frames coming without any input, so that the count reaches the frame to be
        // captured.
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        // Only the sixth frame is captured, which gives sizes taken from an earlier frame time to
        // settle.
        if (frame != 6) return;
        int w = 0, h = 0;
        std::vector<uint8_t> pixels = gui_read_framebuffer(&w, &h);
        shot = Image{w, h, pixels};
        // Copied together with the pixels, so the rectangles checked below belong to the same
        // frame as the picture.
        shot_rec = rec;
        write_png(test_output_dir() / "format_cells_0.png", pixels.data(), w, h);
        host.close_requested = true;
    };
    std::optional<std::string> failure = run_test_window(options, app);
    // Put back before the assertions, since a failing ASSERT returns and would leave later tests
    // with the private display.
    if (old_display) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
    ASSERT_FALSE(failure) << *failure;
    ASSERT_EQ(shot.width, 1280);

    EXPECT_FLOAT_EQ(window_size.x, 440);
    EXPECT_FLOAT_EQ(window_size.y, 420);
    for (const char* label : {"Category", "General", "Number", "Custom", "Decimal places", "Use 1000 separator (,)",
                              "Negatives in (parentheses)", "Sample:", "1,234.57", "OK", "Cancel"})
        EXPECT_TRUE(find(shot_rec, label)) << label;
    EXPECT_TRUE(find(shot_rec, "Use 1000 separator (,)")->selected);
    // The sample's text is drawn where it was laid out, right of "Sample:".
    const GuiRecordedWidget* sample = find(shot_rec, "1,234.57");
    EXPECT_GT(sample->rect.x0, find(shot_rec, "Sample:")->rect.x1);
    // The float edges are cut to whole pixels, hence the + 1 at the right and bottom. The wide
    // tolerance of 90 also counts the softened edges of the letters.
    EXPECT_GT(count_pixels_near(shot, (int)sample->rect.x0, (int)sample->rect.y0, (int)sample->rect.x1 + 1,
                                (int)sample->rect.y1 + 1, {0, 0, 0}, 90), 10)
        << "the sample's dark text";
    // The unchecked box and the slider's track in the theme's tab fill, not as white as
    // the window the canvas style gives (#FFFFFF under Light).
    const GuiRecordedWidget* box = find(shot_rec, "Negatives in (parentheses)");
    ASSERT_TRUE(box);
    // The box is a square at the widget's left end, as wide as the widget is high, with the label
    // after it. At a height of 18 the count runs from x0 + 2 to x0 + 16, inside the border.
    float side = box->rect.y1 - box->rect.y0;
    EXPECT_GT(count_pixels_near(shot, (int)box->rect.x0 + 2, (int)box->rect.y0 + 2, (int)(box->rect.x0 + side) - 2,
                                (int)box->rect.y1 - 2, hex(0xE2E5EA), 2), 40)
        << "the unchecked box";
    const GuiRecordedWidget* slider = find(shot_rec, "Decimal places");
    ASSERT_TRUE(slider);
    // A tolerance of 2 keeps white out of the count: E2 is 29 below FF in red alone.
    EXPECT_GT(count_pixels_near(shot, (int)slider->rect.x0, (int)slider->rect.y0, (int)slider->rect.x1,
                                (int)slider->rect.y1, hex(0xE2E5EA), 2), 200)
        << "the slider's track";

    // The Font group and the alignment buttons, the left one drawn selected.
    for (const char* label : {"Calibri", "11", "B", "I", "123▾"}) EXPECT_TRUE(find(shot_rec, label)) << label;
    const GuiRecordedWidget* left = find(shot_rec, "Align left");
    const GuiRecordedWidget* centre = find(shot_rec, "Center");
    ASSERT_TRUE(left && centre);
    // Sampled near the left edge, away from the glyph in the middle, so that only the button's
    // fill is read.
    EXPECT_EQ(px(shot, (int)left->rect.x0 + 3, (int)left->rect.y0 + 12), hex(0xD9F0EC)) << "selected fill";
    EXPECT_EQ(px(shot, (int)centre->rect.x0 + 3, (int)centre->rect.y0 + 12), hex(0xFFFFFF)) << "no fill at rest";
    // The glyph is looked for around the button's centre, about seven pixels each way, which
    // leaves the button's edges out of the count.
    int cx = (int)((left->rect.x0 + left->rect.x1) / 2), cy = (int)((left->rect.y0 + left->rect.y1) / 2);
    EXPECT_GT(count_pixels_near(shot, cx - 7, cy - 7, cx + 8, cy + 8, hex(0x115E59), 60), 10) << "the glyph lines";
}
