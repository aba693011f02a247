// The Colours tab's palettes, theme grid, standard row, shades and mixer in a
// real window under a private X server, each swatch sampled at its centre.
// Picture: test-output/colour_groups_0.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "model/format/cell_style.h"
#include "platform/gui/gui_window.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

// The Colours tab is drawn for five frames on a private display. After the fifth, pixels and
// widget record are copied together and the window closes. The checks then look up, for each
// swatch in the record, the pixel at its centre, and go on to the finer shapes: rounded strip ends
// and the outline of the marked swatch.
TEST(RibbonWindow, ColourGroupsSwatchesInTheirColours) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(1280, 800));
    const char* old_display = getenv("DISPLAY");
    // Copied before setenv, which may make the getenv pointer stale. An unset DISPLAY is
    // recognised later by the null pointer, not by this string.
    std::string saved = old_display ? old_display : "";
    setenv("DISPLAY", x.display.c_str(), 1);

    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_COLOURS;
    wb.selection = Selection{0, 0, 0, 0};
    // This colour sits in the theme grid, so giving it to the cursor cell makes one grid swatch
    // appear marked for the outline check at the end.
    set_selection_colour(wb, 0, 0, 0, 0, ColourTarget::Fill, Rgba{0xF9, 0xD0, 0xB5, 255});

    GuiWindowOptions options;
    options.title = "Colours";
    options.app_name = "Colours";
    options.width = 1280;
    options.height = 800;
    GuiRecorder rec, shot_rec;
    Image shot;
    int frame = 0;
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        host.recorder = &rec;
        // States jump to their end colours, so sampled pixels are not caught in mid-transition.
        gui_set_animation_time(host, 0);
        return true;
    };
    app.frame = [&](GuiHost& host) {
        frame++;
        GuiPanelFrame look;
        look.fill = IM_COL32(0xF7, 0xF8, 0xFA, 255);
        look.margin = ImVec2(8, 5);
        gui_begin_top_panel(host, "##ribbon", look);
        ribbon_host(wb, host);
        gui_end_panel(host);
        GuiPanelFrame central;
        central.fill = IM_COL32(255, 255, 255, 255);
        gui_begin_central_panel(host, central);
        gui_end_panel(host);
        // Keeps the loop drawing without input until the frame count reaches five.
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        if (frame != 5) return;
        int w = 0, h = 0;
        std::vector<uint8_t> pixels = gui_read_framebuffer(&w, &h);
        shot = Image{w, h, pixels};
        // Copied beside the pixels: rectangles from a later frame need not match this picture.
        shot_rec = rec;
        write_png(test_output_dir() / "colour_groups_0.png", pixels.data(), w, h);
        host.close_requested = true;
    };
    std::optional<std::string> failure = run_test_window(options, app);
    // Done before the ASSERT lines, which would return from the test with DISPLAY still pointing
    // at the private server.
    if (old_display) setenv("DISPLAY", saved.c_str(), 1);
    else unsetenv("DISPLAY");
    ASSERT_FALSE(failure) << *failure;
    ASSERT_EQ(shot.width, 1280);

    // Every swatch (grid, standard row, shades, palette strips) at its centre.
    int swatches = 0, strips = 0;
    const GuiRecordedWidget* marked = nullptr;
    for (const GuiRecordedWidget& w : shot_rec.widgets) {
        if (w.kind != GuiWidgetKind::Button) continue;
        // Palette strips put a name before the colour. In "Office · #4472C4" the dot takes two
        // bytes, so hash is 10 and the size 17, which is 10 + 7. A plain "#F9D0B5" has hash 0 and
        // size 7.
        size_t hash = w.label.find('#');
        if (hash == std::string::npos || w.label.size() != hash + 7 ||
            w.label.find_first_not_of("0123456789ABCDEF", hash + 1) != std::string::npos)
            continue;
        Rgb want = rgb_of_hex(w.label.substr(hash, 7));
        float cx = (w.rect.x0 + w.rect.x1) / 2, cy = (w.rect.y0 + w.rect.y1) / 2;
        EXPECT_EQ(pixel_rgb(shot, cx, cy), want) << w.label;
        swatches++;
        // Text before the "#" is what marks a swatch as part of a palette strip.
        if (hash > 0) strips++;
        // The width limit and the bare label keep larger swatches and strips out. The pointer
        // refers to shot_rec, which stays unchanged after the loop, so it can be used below.
        if (w.selected && hash == 0 && w.rect.width() < 17) marked = &w;
    }
    EXPECT_EQ(strips, 36);
    // 116 in total: the strips, sixty in the grid, ten in the standard row and ten shades.
    EXPECT_EQ(swatches, 36 + 60 + 10 + 10);
    // The rounded ends of the strips: the outer corner pixel is not the swatch's colour.
    for (const char* first : {"Office · #4472C4", "Ocean · #03045E"}) {
        for (const GuiRecordedWidget& w : shot_rec.widgets)
            if (w.label == first) {
                // Half a pixel in from the top left is the outermost pixel, which the rounding has
                // to leave in another colour.
                EXPECT_NE(pixel_rgb(shot, w.rect.x0 + 0.5f, w.rect.y0 + 0.5f), rgb_of_hex(w.label.substr(w.label.find('#'))))
                    << first;
                // On the right, where the next swatch of the strip joins, a point 1.5 px in and 3
                // px down has to be filled.
                EXPECT_EQ(pixel_rgb(shot, w.rect.x1 - 1.5f, w.rect.y0 + 3), rgb_of_hex(w.label.substr(w.label.find('#'))))
                    << first << ": the inner corner is square";
            }
    }
    // The marked theme swatch carries the 2-px outline in #115E59.
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->label, "#F9D0B5");
    // Looks along the top edge, in a band about 4 px high. A tolerance of 40 allows for blended
    // edge pixels, and more than 8 hits are needed so that a few stray ones do not pass for an
    // outline.
    EXPECT_GT(count_pixels_near(shot, (int)marked->rect.x0, (int)marked->rect.y0, (int)marked->rect.x1 + 1,
                                (int)marked->rect.y0 + 4, {0x11, 0x5E, 0x59}, 40), 8);
}
