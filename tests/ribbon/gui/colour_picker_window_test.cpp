// The Excel-style and classic colour dropdowns and the keyboard colour popup's
// "Fill Color" window in a real window under a private X server, each swatch
// sampled at its centre. Picture: test-output/colour_pickers_0.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "model/format/cell_style.h"
#include "platform/gui/gui_window.h"
#include "ribbon/gui/colour_pickers.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/colour_pick.h"
#include "ribbon/picker_colours.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

// One run draws the two dropdowns and the popup side by side for five frames against a private
// display. The fifth frame's pixels and widget record are then copied out, and the checks after
// the loop compare the two: a widget's label gives the colour expected at the centre of its
// rectangle.
TEST(RibbonWindow, ColourPickersAndPopupSwatches) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(1280, 800));
    const char* old_display = getenv("DISPLAY");
    // The value is copied because setenv may invalidate the pointer that getenv returned. Later
    // old_display serves just as a null test, which tells a DISPLAY that was unset from one that
    // was set but empty.
    std::string saved = old_display ? old_display : "";
    setenv("DISPLAY", x.display.c_str(), 1);

    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.selection = Selection{0, 0, 0, 0};
    // The fill goes on before the popup opens. The final checks expect the popup's cursor on this
    // colour, at index 62.
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Fill, Rgba{0xFF, 0xC0, 0x00, 255});
    open_colour_popup(wb, ColourTarget::Fill);

    GuiWindowOptions options;
    options.title = "Pickers";
    options.app_name = "Pickers";
    options.width = 1280;
    options.height = 800;
    GuiRecorder rec, shot_rec;
    Image shot;
    int frame = 0;
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        host.recorder = &rec;
        // Without animation time, states appear in their end colours at once, so the captured
        // frame holds no half-blended pixels.
        gui_set_animation_time(host, 0);
        return true;
    };
    app.frame = [&](GuiHost& host) {
        frame++;
        bool open = true;
        // The windows span x 10-340, 350-680 and 690-1020. They must not overlap, because a
        // covered swatch would give the wrong pixel at its centre.
        ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
        gui_begin_window("Excel-style", &open, ImVec2(330, 520));
        colour_picker_popup(host, wb);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(350, 10), ImGuiCond_FirstUseEver);
        gui_begin_window("Classic", &open, ImVec2(330, 420));
        classic_colour_picker(host, wb);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(690, 10), ImGuiCond_FirstUseEver);
        gui_begin_window("Fill Color", &open, ImVec2(330, 520));
        keyboard_colour_popup(wb, ColourTarget::Fill, host);
        ImGui::End();
        // The frames have no user input to trigger them, so each one asks for the next until the
        // fifth is reached.
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        if (frame != 5) return;
        int w = 0, h = 0;
        std::vector<uint8_t> pixels = gui_read_framebuffer(&w, &h);
        shot = Image{w, h, pixels};
        // The record is copied in the same callback as the pixels, so rectangles and picture
        // belong to one frame.
        shot_rec = rec;
        write_png(test_output_dir() / "colour_pickers_0.png", pixels.data(), w, h);
        host.close_requested = true;
    };
    std::optional<std::string> failure = run_test_window(options, app);
    // DISPLAY is put back before the assertions, since a failing ASSERT leaves the test at once.
    if (old_display) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
    ASSERT_FALSE(failure) << *failure;
    // An Image that was never filled by the capture fails here, before pixels are read from it.
    ASSERT_EQ(shot.width, 1280);

    int swatches = 0, orange_marks = 0;
    for (const GuiRecordedWidget& w : shot_rec.widgets) {
        // Accepts exactly "#" and six upper-case hex digits, so buttons with words on them are
        // passed over.
        if (w.kind != GuiWidgetKind::Button || w.label.size() != 7 || w.label[0] != '#' ||
            w.label.find_first_not_of("0123456789ABCDEF", 1) != std::string::npos)
            continue;
        float cx = (w.rect.x0 + w.rect.x1) / 2, cy = (w.rect.y0 + w.rect.y1) / 2;
        EXPECT_EQ(pixel_rgb(shot, cx, cy), rgb_of_hex(w.label)) << w.label << " at " << cx << "," << cy;
        swatches++;
        // The width test leaves out marked swatches of other sizes. The sample half a pixel inside
        // the left edge, at mid height, hits the outer frame and not the filling.
        if (w.selected && std::abs(w.rect.width() - 22) < 0.01f) {
            orange_marks++;
            EXPECT_EQ(pixel_rgb(shot, w.rect.x0 + 0.5f, cy), (Rgb{0xF2, 0x7E, 0x1F})) << w.label << ": orange outer frame";
        }
    }
    // Excel-style 70 + automatic 1; classic 60 + 10; popup 70.
    EXPECT_EQ(swatches, 71 + 70 + 70);
    EXPECT_EQ(orange_marks, 2) << "#FFC000 in the dropdown and the popup's cursor on it";
    EXPECT_EQ(wb.colour_popup_cursor, 62u);
    // \xC2\xB7 is the UTF-8 middle dot. The space behind it also ends the escape: an "E" directly
    // after \xB7 would be read as one more hex digit.
    for (const char* label : {"High-contrast only", "No fill", "No Fill", "More Colors:",
                              "Arrows move \xC2\xB7 Enter applies \xC2\xB7 Esc closes"})
        EXPECT_TRUE(std::any_of(shot_rec.widgets.begin(), shot_rec.widgets.end(),
                                [&](const GuiRecordedWidget& w) { return w.label == label; }))
            << label;
}
