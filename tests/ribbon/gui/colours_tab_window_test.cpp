// The Colours tab and the Home tab's "Colours" and "My Styles" groups in a real
// window under a private X server: group order, the armed target's look and every
// swatch sampled at its centre.
// Pictures: test-output/colours_tab.png, test-output/home_colours.png.
#include <gtest/gtest.h>

#include <optional>

#include "model/format/cell_style.h"
#include "platform/gui/gui_window.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

struct Shot {
    Image img;
    GuiRecorder rec;
};

const GuiRecordedWidget* widget(const Shot& s, const std::string& label, GuiWidgetKind kind) {
    for (const GuiRecordedWidget& w : s.rec.widgets)
        if (w.label == label && w.kind == kind) return &w;
    return nullptr;
}

// Every "#RRGGBB" swatch of the shot at its centre; returns how many there were.
int sample_swatches(const Shot& s) {
    int n = 0;
    for (const GuiRecordedWidget& w : s.rec.widgets) {
        if (w.kind != GuiWidgetKind::Button || w.label.size() != 7 || w.label[0] != '#' ||
            w.label.find_first_not_of("0123456789ABCDEF", 1) != std::string::npos)
            continue;
        EXPECT_EQ(pixel_rgb(s.img, (w.rect.x0 + w.rect.x1) / 2, (w.rect.y0 + w.rect.y1) / 2), rgb_of_hex(w.label))
            << w.label << " at " << w.rect.x0 << "," << w.rect.y0;
        n++;
    }
    return n;
}

}  // namespace

TEST(RibbonWindow, ColoursTabAndHomeColourGroups) {
    ScopedXvfbDisplay xs;
    if (!xs.start(1280, 800)) GTEST_SKIP() << "Xvfb missing";

    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_COLOURS;
    wb.selection = Selection{0, 0, 0, 0};
    wb.saved_colours = {Rgba{0x92, 0xD0, 0x50, 255}, Rgba{0x70, 0x30, 0xA0, 255}};
    wb.recent_colours = {Rgba{0x00, 0xB0, 0xF0, 255}};

    GuiWindowOptions options;
    options.title = "Colours";
    options.app_name = "Colours";
    options.width = 1280;
    options.height = 800;
    GuiRecorder rec;
    std::optional<Shot> colours, home;
    int frame = 0;
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        host.recorder = &rec;
        gui_set_animation_time(host, 0);
        return true;
    };
    app.frame = [&](GuiHost& host) {
        frame++;
        if (frame == 7) wb.ribbon_tab = RIBBON_TAB_HOME;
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
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        if (frame != 6 && frame != 12) return;
        int w = 0, h = 0;
        std::vector<uint8_t> pixels = gui_read_framebuffer(&w, &h);
        Shot s{Image{w, h, pixels}, rec};
        write_png(test_output_dir() / (frame == 6 ? "colours_tab.png" : "home_colours.png"), pixels.data(), w, h);
        (frame == 6 ? colours : home) = std::move(s);
        if (frame == 12) host.close_requested = true;
    };
    std::optional<std::string> failure = run_test_window(options, app);
    ASSERT_FALSE(failure) << *failure;
    ASSERT_TRUE(colours && home);

    // The six titles in reading order: each right of the one before or on a lower row.
    const char* titles[] = {"Apply", "Palettes", "Theme Colours", "Standard & Shades", "Recent & Saved", "Options"};
    const GuiRecordedWidget* before = nullptr;
    for (const char* t : titles) {
        const GuiRecordedWidget* w = nullptr;
        for (const GuiRecordedWidget& o : colours->rec.widgets)
            if (o.label == t && o.kind == GuiWidgetKind::Label && o.rect.height() == 12) w = &o;
        ASSERT_TRUE(w) << t;
        if (before) EXPECT_TRUE(w->rect.x0 > before->rect.x1 || w->rect.y0 > before->rect.y1 + 20) << t;
        before = w;
    }
    // Fill is armed: its background is #D9F0EC, Text's the white body; the square and bar yellow.
    const GuiRecordedWidget* fill = widget(*colours, "Fill", GuiWidgetKind::Button);
    const GuiRecordedWidget* text = widget(*colours, "Text", GuiWidgetKind::Button);
    ASSERT_TRUE(fill && text);
    EXPECT_EQ(pixel_rgb(colours->img, fill->rect.x1 - 4, fill->rect.y0 + 4), (Rgb{0xD9, 0xF0, 0xEC}));
    EXPECT_EQ(pixel_rgb(colours->img, text->rect.x1 - 4, text->rect.y0 + 4), (Rgb{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(pixel_rgb(colours->img, fill->rect.x0 + 14, (fill->rect.y0 + 3 + fill->rect.y1 - 9) / 2),
              (Rgb{0xFF, 0xFF, 0x00}));
    EXPECT_EQ(pixel_rgb(colours->img, fill->rect.x0 + 14, fill->rect.y1 - 5), (Rgb{0xFF, 0xFF, 0x00}));
    EXPECT_EQ(pixel_rgb(colours->img, text->rect.x0 + 14, text->rect.y1 - 5),
              (Rgb{0xC0, 0x00, 0x00}));
    // The 1.5-px accent stroke on the armed button's left edge.
    EXPECT_GT(count_pixels_near(colours->img, (int)fill->rect.x0 - 1, (int)fill->rect.y0 + 6, (int)fill->rect.x0 + 2,
                                (int)fill->rect.y1 - 6, {0x0F, 0x76, 0x6E}, 40),
              8);
    // Palette strips, grid, standard row, shades, two saved and one recent swatch.
    EXPECT_EQ(sample_swatches(*colours), 60 + 10 + 10 + 2 + 1);

    // Home: "Cell" selected, the standard row under the controls, the saved colours in My Styles.
    const GuiRecordedWidget* cell = widget(*home, "Cell", GuiWidgetKind::Selectable);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->selected);
    EXPECT_FALSE(widget(*home, "Text", GuiWidgetKind::Selectable)->selected);
    EXPECT_EQ(pixel_rgb(home->img, cell->rect.x0 + 2, cell->rect.y0 + 2), (Rgb{0xD9, 0xF0, 0xEC}));
    const GuiRecordedWidget* red = nullptr;
    for (const GuiRecordedWidget& w : home->rec.widgets)
        if (w.label == "#FF0000" && !red) red = &w;
    ASSERT_TRUE(red);
    EXPECT_GT(red->rect.y0, cell->rect.y1);
    EXPECT_EQ(sample_swatches(*home), 10 + 2);
}
