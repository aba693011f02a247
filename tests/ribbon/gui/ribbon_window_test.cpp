// The ribbon in a real window under a private X server, framed as the
// per-workbook frame frames it: panel, logo, labels, the accent bar on the
// separator, the body and its group titles; a real click on "▴" (xdotool) and
// the Developer and Bloomberg accents. The pictures stay in test-output/ribbon_*.png.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "macros/py_macro.h"
#include "platform/gui/gui_window.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_host.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

constexpr int W = 1280, H = 800;
using Rgb = std::array<uint8_t, 3>;

Rgb hex(uint32_t c) { return {(uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c}; }

Rgb px(const Image& img, int x, int y) {
    auto p = img.at(x, y);
    return {p[0], p[1], p[2]};
}

// One picture of the ribbon with what the frame recorded.
struct Shot {
    Image img;
    GuiRecorder rec;
    GuiRect panel;
    const GuiRecordedWidget* find(const std::string& label) const {
        for (const GuiRecordedWidget& w : rec.widgets)
            if (w.label == label) return &w;
        return nullptr;
    }
    // The paints of a kind and colour.
    std::vector<GuiRecordedPaint> paints(GuiPaintKind kind, uint32_t colour) const {
        std::vector<GuiRecordedPaint> out;
        Rgb c = hex(colour);
        for (const GuiRecordedPaint& p : rec.paints)
            if (p.kind == kind && p.colour == IM_COL32(c[0], c[1], c[2], 255)) out.push_back(p);
        return out;
    }
    int near(const GuiRect& r, uint32_t colour, int tolerance) const {
        return count_pixels_near(img, (int)r.x0, (int)r.y0, (int)r.x1 + 1, (int)r.y1 + 1, hex(colour), tolerance);
    }
};

void draw(Workbook& wb, GuiHost& host) {
    GuiPanelFrame frame;
    frame.fill = IM_COL32(0xF7, 0xF8, 0xFA, 255);
    frame.stroke = IM_COL32(0xD9, 0xDE, 0xE7, 255);
    frame.stroke_width = 1;
    frame.margin = ImVec2(8, 5);
    gui_begin_top_panel(host, "##ribbon", frame);
    ribbon_host(wb, host);
    gui_end_panel(host);
    GuiPanelFrame central;
    central.fill = IM_COL32(255, 255, 255, 255);
    gui_begin_central_panel(host, central);
    gui_end_panel(host);
}

// Runs the window; at each frame listed in `shots` (after `step`) the picture is kept.
// `step` may start work on other threads; the window keeps drawing meanwhile.
// `last` holds what the frame before recorded.
std::vector<Shot> run(Workbook& wb, const std::vector<int>& shots, const std::string& name, GuiRecorder& last,
                      std::function<bool(Workbook&, int)> step) {
    GuiWindowOptions options;
    options.title = "Ribbon";
    options.app_name = "Ribbon";
    options.width = W;
    options.height = H;
    std::vector<Shot> out;
    GuiRecorder rec;
    size_t next = 0;
    int frame = 0;
    GuiWindowApp app;
    app.start = [&](GuiHost& host) {
        host.recorder = &rec;
        gui_set_animation_time(host, 0);  // the pictures show where things end up
        return true;
    };
    app.frame = [&](GuiHost& host) {
        if (!step || step(wb, frame)) ++frame;  // false: hold this frame number
        draw(wb, host);
        request_repaint(*host.repaint);
    };
    app.after_render = [&](GuiHost& host) {
        last = rec;
        if (next < shots.size() && frame == shots[next]) {
            int w = 0, h = 0;
            std::vector<uint8_t> pixels = gui_read_framebuffer(&w, &h);
            Shot s;
            s.img = Image{w, h, pixels};
            s.rec = rec;
            s.panel = gui_panel_rect(host, "##ribbon");
            write_png(test_output_dir() / (name + "_" + std::to_string(next) + ".png"), pixels.data(), w, h);
            out.push_back(std::move(s));
            if (++next == shots.size()) host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, app);
    EXPECT_FALSE(failure) << *failure;
    return out;
}

void expect_accent(const Shot& s, const char* label, uint32_t bar, uint32_t text) {
    const GuiRecordedWidget* h = s.find(label);
    ASSERT_TRUE(h) << label;
    std::vector<GuiRecordedPaint> lines = s.paints(GuiPaintKind::FilledRect, 0xD9DEE7);
    ASSERT_FALSE(lines.empty());
    int line_y = (int)lines[0].rect.y0;
    int cx = (int)((h->rect.x0 + h->rect.x1) / 2);
    for (int dy = -1; dy <= 1; dy++) EXPECT_EQ(px(s.img, cx, line_y + dy), hex(bar)) << label << " bar, row " << dy;
    EXPECT_EQ(px(s.img, cx, line_y + 3), hex(0xF7F8FA)) << "the bar is 3 px high";
    EXPECT_EQ(px(s.img, W - 40, line_y), hex(0xD9DEE7)) << "the separator runs on";
    EXPECT_GT(s.near(h->rect, text, 40), 8) << label << "'s label in its active colour";
}

}  // namespace

TEST(RibbonWindow, LookOfTheStripAndBody) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(W, H));
    ScopedEnv display("DISPLAY", x.display), threads("LP_NUM_THREADS", "0");
    bool clicks = have_x_test_tools();

    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.title = "Book2";
    std::atomic<bool> clicked{false};
    std::thread clicker;
    GuiRecorder last;
    // Frame 4: the Home picture. Then "▴" is clicked for real; then Developer and Bloomberg.
    std::vector<Shot> shots = run(wb, {4, 12, 16, 20}, "ribbon", last, [&](Workbook& w, int frame) {
        if (frame == 5 && !clicker.joinable() && !clicked) {
            if (!clicks) {
                ribbon_toggle_collapsed(w);  // without xdotool the state stands in for the click
                clicked = true;
            } else {
                GuiRect arrow_rect;
                for (const GuiRecordedWidget& r : last.widgets)
                    if (r.label == "▴") arrow_rect = r.rect;
                clicker = std::thread([&x, &clicked, arrow_rect] {
                    std::optional<std::string> win = x_find_window(x, "Ribbon");
                    if (win) x_click(x, *win, (int)((arrow_rect.x0 + arrow_rect.x1) / 2), (int)((arrow_rect.y0 + arrow_rect.y1) / 2));
                    clicked = true;
                });
            }
        }
        if (frame == 6 && !clicked) return false;
        if (frame == 13) {
            w.ribbon_collapsed = false;
            w.ribbon_tab = RIBBON_TAB_DEVELOPER;
        }
        if (frame == 17) w.ribbon_tab = RIBBON_TAB_BLOOMBERG;
        return true;
    });
    if (clicker.joinable()) clicker.join();
    ASSERT_EQ(shots.size(), 4u);

    const Shot& home = shots[0];
    ASSERT_EQ(home.img.width, W);
    // The panel: its fill beside the headers, its border along its bottom edge.
    const GuiRecordedWidget* last_header = home.find("Bloomberg");
    ASSERT_TRUE(last_header);
    EXPECT_EQ(px(home.img, (int)last_header->rect.x1 + 40, (int)last_header->rect.y0 + 15), hex(0xF7F8FA));
    EXPECT_GT(count_pixels_near(home.img, 100, (int)home.panel.y1 - 2, 1100, (int)home.panel.y1 + 1, hex(0xD9DEE7), 2), 900)
        << "the panel's border";
    // The logo square, sampled away from its glyph.
    std::vector<GuiRecordedPaint> logo = home.paints(GuiPaintKind::FilledRect, 0x0F766E);
    ASSERT_FALSE(logo.empty());
    GuiRect l = logo[0].rect;
    EXPECT_FLOAT_EQ(l.width(), 22);
    EXPECT_EQ(px(home.img, (int)l.x0 + 11, (int)l.y0 + 2), hex(0x0F766E));
    EXPECT_EQ(px(home.img, (int)l.x0 + 2, (int)l.y0 + 11), hex(0x0F766E));
    EXPECT_GT(count_pixels_near(home.img, (int)l.x0 + 6, (int)l.y0 + 6, (int)l.x1 - 6, (int)l.y1 - 6, {255, 255, 255}, 30), 10)
        << "the white glyph";
    // Product name and Home in the accent text colour, the other labels in the text colour.
    EXPECT_GT(home.near(home.find("Tessarolune")->rect, 0x115E59, 40), 20);
    expect_accent(home, "Home", 0x0F766E, 0x115E59);
    for (const char* other : {"File", "Insert", "Developer"}) {
        EXPECT_GT(home.near(home.find(other)->rect, 0x1F2937, 40), 8) << other;
        EXPECT_EQ(home.near(home.find(other)->rect, 0x115E59, 12), 0) << other;
    }
    // The white body with its border and the muted group titles.
    std::vector<GuiRecordedPaint> body = home.paints(GuiPaintKind::FilledRect, 0xFFFFFF);
    ASSERT_FALSE(body.empty());
    GuiRect b = body[0].rect;
    EXPECT_EQ(px(home.img, (int)b.x0 + 900, (int)b.y0 + 20), hex(0xFFFFFF));
    EXPECT_GT(count_pixels_near(home.img, (int)b.x0 + 20, (int)b.y1 - 1, (int)b.x1 - 20, (int)b.y1 + 1, hex(0xD9DEE7), 2), 900)
        << "the body's border";
    for (const char* title : {"Clipboard", "History", "Alignment", "Assistant"})
        EXPECT_GT(home.near(home.find(title)->rect, 0x667085, 40), 3) << title;

    // After the click on "▴" the body is gone and the button reads "▾".
    const Shot& collapsed = shots[1];
    ASSERT_TRUE(collapsed.find("▾")) << (clicks ? "the click did not reach the button" : "");
    EXPECT_FALSE(collapsed.find("▴"));
    EXPECT_TRUE(collapsed.paints(GuiPaintKind::FilledRect, 0xFFFFFF).empty());
    EXPECT_LT(collapsed.panel.height(), home.panel.height() - 60);
    EXPECT_FALSE(collapsed.find("Clipboard"));

    expect_accent(shots[2], "Developer", 0x7C3AED, 0x5B21B6);
    expect_accent(shots[3], "Bloomberg", 0xF26722, 0xB44A12);
}

// The Developer tab with a last macro and a Python run in flight, then the
// Templates tab's preset column. The pictures stay in test-output/macro_tabs_*.png.
TEST(RibbonWindow, MacroAndTemplateTabs) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start(W, H));
    ScopedEnv display("DISPLAY", x.display), threads("LP_NUM_THREADS", "0");
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    wb.ribbon_tab = RIBBON_TAB_DEVELOPER;
    wb.last_macro_path = "/tmp/macro.zzz";
    auto [sender, receiver] = make_channel<PythonMacroOutcome>();
    wb.python_run = std::make_shared<PythonRunState>();
    wb.python_run->outcome = std::move(receiver);
    wb.python_run->cancel = std::make_shared<std::atomic<bool>>(false);
    GuiRecorder last;
    std::vector<Shot> shots = run(wb, {4, 8}, "macro_tabs", last, [&](Workbook& w, int frame) {
        if (frame == 5) w.ribbon_tab = RIBBON_TAB_TEMPLATES;
        return true;
    });
    ASSERT_EQ(shots.size(), 2u);
    const Shot& dev = shots[0];
    for (const char* label : {"\xE2\x97\x86  Run Lua\xE2\x80\xA6", "\xF0\x9F\x90\x8D  Run Python\xE2\x80\xA6",
                              "\xE2\x8F\xB9  Cancel", "Run last", "New Lua\xE2\x80\xA6", "Open in VS Code",
                              "\xF0\x9F\x94\x81  Hot reload", "Run embedded"})
        EXPECT_TRUE(dev.find(label)) << label;
    const Shot& tpl = shots[1];
    const GuiRecordedWidget* classic = tpl.find("Classic Blue");
    const GuiRecordedWidget* plain = tpl.find("Plain");
    ASSERT_TRUE(classic && plain);
    // The swatch sits left of the name, vertically centred on it.
    int cy = (int)((classic->rect.y0 + classic->rect.y1) / 2);
    int sx = (int)classic->rect.x0 - 5 - 18;
    EXPECT_EQ(px(tpl.img, sx + 4, cy), hex(0x1F4E79)) << "accent half";
    EXPECT_EQ(px(tpl.img, sx + 14, cy), hex(0xDDEBF7)) << "fill half";
    int py = (int)((plain->rect.y0 + plain->rect.y1) / 2);
    EXPECT_EQ(px(tpl.img, sx + 9, py), hex(0xFFFFFF)) << "the Plain swatch is hollow";
    EXPECT_GT(count_pixels_near(tpl.img, sx - 1, py - 7, sx + 19, py + 7, hex(0x667085), 40), 20) << "its grey outline";
}
