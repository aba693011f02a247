// The host in the headless rig: panel layout, the event list, temporary
// values, between-frame work, text styles, textures and the UI kit's records.
#include <gtest/gtest.h>

#include <cmath>

#include "imgui_internal.h"
#include "platform/gui/gui_host.h"
#include "platform/gui/ui_kit.h"
#include "support/gui/gui_rig.h"

// Drives the host and the UI kit without a window. Each test hands a GuiRig a callback that builds
// the interface, queues input, runs frames, and then checks from outside what the callback
// captured, what the host kept or what the rig recorded. State crosses between the two sides
// through locals captured by reference, so changing such a local between frames changes what the
// next frame draws. The number of frames run matters, because several results, such as panel
// heights and selection marks, show only one frame after their cause. Panel edges are compared
// exactly, without a tolerance.
static bool same_rect(const GuiRect& a, const GuiRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

static std::string show(const GuiRect& r) {
    return "(" + std::to_string(r.x0) + "," + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) + "," +
           std::to_string(r.y1) + ")";
}

// Top panels stack downwards, bottom ones upwards, side panels inwards from
// the right, the central panel takes what is left; top and bottom panels take
// the height their content needed in the previous frame.
TEST(GuiPanels, LayoutInTheOrderAdded) {
    // Captured by reference: raising it between two frames makes the first top panel's content
    // grow.
    int lines = 1;
    GuiRig rig([&](GuiHost& h) {
        GuiPanelFrame f;
        f.margin = ImVec2(8, 5);
        gui_begin_top_panel(h, "top1", f);
        for (int i = 0; i < lines; i++) ImGui::TextUnformatted("ribbon");
        gui_end_panel(h);
        gui_begin_top_panel(h, "top2", f);
        ImGui::TextUnformatted("formula bar");
        gui_end_panel(h);
        gui_begin_bottom_panel(h, "bottom1", f);
        ImGui::TextUnformatted("status");
        gui_end_panel(h);
        gui_begin_bottom_panel(h, "bottom2", f);
        ImGui::TextUnformatted("sheets");
        gui_end_panel(h);
        // 360 is the starting width and 280 the minimum; the drag test below relies on the same
        // pair.
        gui_begin_side_panel(h, "side1", f, 360, 280);
        gui_end_panel(h);
        gui_begin_side_panel(h, "side2", f, 100, 50);
        gui_end_panel(h);
        gui_begin_central_panel(h, f);
        gui_end_panel(h);
    });
    // Two frames are needed because heights come from the previous frame's content: the first
    // measures, the second lays out with the measured values.
    rig.frame(2);
    float line = ImGui::GetTextLineHeight();
    float h = std::ceil(line + 2 * 5);  // one line and the margins
    GuiRect top1 = gui_panel_rect(rig.host, "top1"), top2 = gui_panel_rect(rig.host, "top2");
    GuiRect bottom1 = gui_panel_rect(rig.host, "bottom1"), bottom2 = gui_panel_rect(rig.host, "bottom2");
    GuiRect side1 = gui_panel_rect(rig.host, "side1"), side2 = gui_panel_rect(rig.host, "side2");
    // The central panel is begun without a name, and its rectangle is kept under this fixed one.
    GuiRect central = gui_panel_rect(rig.host, "##central_panel");
    EXPECT_TRUE(same_rect(top1, GuiRect{0, 0, 1280, h})) << show(top1);
    EXPECT_TRUE(same_rect(top2, GuiRect{0, h, 1280, 2 * h})) << show(top2);
    EXPECT_TRUE(same_rect(bottom1, GuiRect{0, 800 - h, 1280, 800})) << show(bottom1);
    EXPECT_TRUE(same_rect(bottom2, GuiRect{0, 800 - 2 * h, 1280, 800 - h})) << show(bottom2);
    // Worked from the right edge of the 1280 wide screen: 1280 - 360 = 920 for the first side
    // panel, 920 - 100 = 820 for the second, and the central panel ends there. Vertically all
    // three lie between the two top and the two bottom panels.
    EXPECT_TRUE(same_rect(side1, GuiRect{920, 2 * h, 1280, 800 - 2 * h})) << show(side1);
    EXPECT_TRUE(same_rect(side2, GuiRect{820, 2 * h, 920, 800 - 2 * h})) << show(side2);
    EXPECT_TRUE(same_rect(central, GuiRect{0, 2 * h, 820, 800 - 2 * h})) << show(central);

    // Content that grows is measured this frame and laid out the next; the
    // host asks for that next frame itself.
    lines = 3;
    // Clears any request left by the earlier frames, so a deadline found after the next frame must
    // have been set by that frame.
    rig.host.repaint->deadline_ns = REPAINT_NONE;
    rig.frame();
    EXPECT_EQ(gui_panel_rect(rig.host, "top1").height(), h) << "still last frame's height";
    EXPECT_NE(rig.host.repaint->deadline_ns.load(), REPAINT_NONE) << "a repaint was requested";
    rig.frame();
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    // Three text lines have two item gaps between them, plus the 5 pixel margin above and below;
    // the sum is rounded up as for one line.
    EXPECT_EQ(gui_panel_rect(rig.host, "top1").height(), std::ceil(3 * line + 2 * spacing + 2 * 5));
    // The second panel's content did not change, but it has to move down with the bottom edge of
    // the first.
    EXPECT_EQ(gui_panel_rect(rig.host, "top2").y0, gui_panel_rect(rig.host, "top1").y1);
    EXPECT_EQ(gui_panel_rect(rig.host, "nothing").width(), 0) << "never begun";
}

TEST(GuiPanels, SidePanelDragEdgeKeepsTheMinimumWidth) {
    GuiRig rig([](GuiHost& h) {
        gui_begin_side_panel(h, "ai", GuiPanelFrame{}, 360, 280);
        ImGui::TextUnformatted("chat");
        gui_end_panel(h);
        gui_begin_central_panel(h, GuiPanelFrame{});
        gui_end_panel(h);
    });
    rig.frame(2);
    GuiRect r = gui_panel_rect(rig.host, "ai");
    ASSERT_EQ(r.width(), 360);
    // The panel's name is also the name of its ImGui window, so the window's own state can be
    // inspected.
    ImGuiWindow* panel = ImGui::FindWindowByName("ai");
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->ScrollbarY) << "the full-height grip is not content";
    ImGuiIO& io = ImGui::GetIO();
    // The press gets a frame of its own at the starting point, so that the grip is grabbed before
    // the mouse moves. The frames after the move and after the release let the new width reach the
    // layout, and leave the button up for the next drag.
    auto drag_to = [&](float from, float to) {
        io.MousePos = ImVec2(from, 400);
        io.MouseDown[0] = true;
        rig.frame();
        io.MousePos = ImVec2(to, 400);
        rig.frame(2);
        io.MouseDown[0] = false;
        rig.frame(2);
    };
    // The panel starts at 1280 - 360 = 920, so the mouse goes down at 922, just inside the left
    // edge, and moves to 822. Moving left widens a panel on the right: 360 + 100 = 460.
    drag_to(r.x0 + 2, r.x0 - 98);  // outwards by 100
    EXPECT_EQ(gui_panel_rect(rig.host, "ai").width(), 460);
    r = gui_panel_rect(rig.host, "ai");
    // The edge is now at 820, and the mouse goes from 822 to 1220. Following it would leave a
    // width of 62, so the minimum of 280 applies, and the central panel grows to 1280 - 280 =
    // 1000.
    drag_to(r.x0 + 2, r.x0 + 400);  // far inwards: the minimum holds
    EXPECT_EQ(gui_panel_rect(rig.host, "ai").width(), 280);
    EXPECT_EQ(gui_panel_rect(rig.host, "##central_panel").x1, 1000);
}

// Presses with their modifiers; OS auto-repeats count; a consumed press is
// gone for the rest of the frame, for later queries and for ImGui's widgets.
TEST(GuiEvents, ConsumeKeyByModifiers) {
    struct Seen {
        bool ctrl_s = false, plain_s_after = false, imgui_s = false, f9 = false;
    } seen;
    int downs = 0;
    GuiRig rig([&](GuiHost& h) {
        // The order of these calls is the point of the test: the press is consumed first, and the
        // two queries after it must no longer find it.
        seen.ctrl_s = gui_consume_key(h, GUI_CTRL, GuiKey::S);
        seen.plain_s_after = gui_key_pressed(h, GuiKey::S);
        seen.imgui_s = ImGui::IsKeyPressed((int)GuiKey::S);
        seen.f9 = gui_consume_key(h, GUI_NO_MODS, GuiKey::F9);
        // Reset in every frame, so the count covers one frame only. The loop ends because each
        // successful call takes one press out of the list.
        downs = 0;
        while (gui_consume_key(h, GUI_NO_MODS, GuiKey::Down)) downs++;
    });
    rig.frame();
    rig.key(GuiKey::S, GUI_CTRL);
    rig.key(GuiKey::F9, GUI_SHIFT);  // other modifiers: not this shortcut
    rig.key(GuiKey::Down);
    // The last argument marks an auto-repeat; with the first press this makes three for the loop
    // to consume.
    rig.key(GuiKey::Down, GUI_NO_MODS, true);
    rig.key(GuiKey::Down, GUI_NO_MODS, true);
    rig.frame();
    EXPECT_TRUE(seen.ctrl_s);
    EXPECT_FALSE(seen.plain_s_after);
    EXPECT_FALSE(seen.imgui_s) << "widgets do not see the consumed key";
    EXPECT_FALSE(seen.f9);
    EXPECT_EQ(downs, 3) << "auto-repeats are presses";
    rig.frame();
    EXPECT_FALSE(seen.ctrl_s) << "the next frame has no events left";
    EXPECT_TRUE(rig.host.input.events.empty());
}

TEST(GuiEvents, CopyPasteAndDropsReachTheList) {
    std::vector<GuiEvent> events;
    // The list is copied inside the frame, because it is empty again once the frame is over.
    GuiRig rig([&](GuiHost& h) { events = h.input.events; });
    rig.clipboard = "1\t2";
    rig.key(GuiKey::V, GUI_CTRL);
    // Shift+Insert is a second paste shortcut beside Ctrl+V, hence two pastes, each carrying the
    // clipboard text.
    rig.key(GuiKey::Insert, GUI_SHIFT);
    rig.key(GuiKey::C, GUI_CTRL);
    rig.key(GuiKey::C, GUI_CTRL_SHIFT);  // not a copy
    rig.drop("/tmp/a.csv");
    rig.frame();
    int pastes = 0, copies = 0, drops = 0;
    for (const GuiEvent& e : events) {
        if (e.kind == GuiEventKind::Paste) {
            pastes++;
            EXPECT_EQ(e.text, "1\t2");
        }
        copies += e.kind == GuiEventKind::Copy;
        if (e.kind == GuiEventKind::Drop) {
            drops++;
            EXPECT_EQ(e.text, "/tmp/a.csv");
        }
    }
    EXPECT_EQ(pastes, 2);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(drops, 1);
}

TEST(GuiHost, BetweenFrameWorkRunsBeforeTheNextFrame) {
    std::vector<std::string> order;
    GuiRig rig([&](GuiHost& h) {
        order.push_back("frame " + std::to_string(h.frame_count));
        // Queues only in the first frame; otherwise each frame would add more entries to the
        // order.
        if (h.frame_count == 1)
            gui_at_next_frame(h, [&](GuiHost& hh) {
                // ImGui is between frames here: the atlas may change.
                order.push_back(ImGui::GetCurrentContext()->WithinFrameScope ? "inside" : "between");
                // Work queued while queued work runs waits for the following gap: it comes after
                // frame 2, not directly after "between". Work that queues itself again therefore
                // cannot hold up a frame.
                gui_at_next_frame(hh, [&](GuiHost&) { order.push_back("queued again"); });
            });
    });
    rig.frame(3);
    EXPECT_EQ(order, (std::vector<std::string>{"frame 1", "between", "frame 2", "queued again", "frame 3"}));
}

TEST(GuiHost, TextStylesTemporaryValuesAndTextures) {
    float body = 0, heading_drawn = 0, after_pop = 0;
    GuiRig rig([&](GuiHost& h) {
        body = ImGui::GetFontSize();
        gui_push_text_style(h, GuiTextStyle::Heading);
        heading_drawn = ImGui::GetFontSize();
        gui_pop_text_style(h);
        after_pop = ImGui::GetFontSize();
    });
    GuiTextStyles defaults;
    // Scaled before the first frame, so the sizes captured in the callback already include the
    // factor.
    gui_scale_text_styles(rig.host, 1.05f);
    rig.frame();
    EXPECT_FLOAT_EQ(gui_text_size(rig.host, GuiTextStyle::Small), defaults.size[1] * 1.05f);
    EXPECT_FLOAT_EQ(body, defaults.size[0] * 1.05f) << "the base font is baked at the body size";
    EXPECT_FLOAT_EQ(heading_drawn, defaults.size[3] * 1.05f);
    EXPECT_FLOAT_EQ(after_pop, body);

    // Nothing is stored under this name yet, so the fallback is returned. After false is stored,
    // the same call with the same fallback must return false, also across a frame.
    EXPECT_TRUE(gui_temp_bool(rig.host, "editor.no_suggestions", true));
    gui_set_temp_bool(rig.host, "editor.no_suggestions", false);
    gui_set_temp_int(rig.host, "n", 7);
    rig.frame();
    EXPECT_FALSE(gui_temp_bool(rig.host, "editor.no_suggestions", true));
    EXPECT_EQ(gui_temp_int(rig.host, "n", 0), 7);
    EXPECT_EQ(gui_temp_int(rig.host, "m", -1), -1);

    // Two by two pixels of four bytes each. Equal pixels still give two separate textures, and an
    // empty size gives none and is not counted, so two are made in all.
    uint8_t px[4 * 4] = {};
    ImTextureID a = gui_texture_from_rgba(rig.host, px, 2, 2);
    ImTextureID b = gui_texture_from_rgba(rig.host, px, 2, 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(gui_texture_from_rgba(rig.host, px, 0, 2), nullptr);
    EXPECT_EQ(rig.textures_made, 2);
}

// Controls report label, rectangle, state and hover text; a click by label
// reaches the control on the frame after the press.
TEST(UiKit, RecordsControlsAndClicks) {
    int clicks = 0, picked = -1, menu = 0;
    bool box = false;
    GuiRig rig([&](GuiHost& h) {
        gui_begin_central_panel(h, GuiPanelFrame{});
        if (ui_button(h, "Save##s1", "Save the workbook")) clicks++;
        ImGui::SameLine();
        ui_button(h, "Off", nullptr, false);
        for (int i = 0; i < 3; i++) {
            // The three selectables share a label, so each needs its own ID scope for ImGui to
            // tell them apart; the rig tells them apart by their index in drawing order.
            ImGui::PushID(i);
            ImGui::SameLine();
            if (ui_selectable(h, "tab", picked == i)) picked = i;
            ImGui::PopID();
        }
        ui_checkbox(h, "Meter", &box, true, "Frame meter");
        if (ui_menu_item(h, "Open", false, true)) menu++;
        ui_label(h, "Ready", IM_COL32(110, 86, 207, 255));
        GuiPainter p = ui_window_painter(h);
        ImVec2 pts[3] = {{0, 0}, {5, 5}, {10, 0}};
        ui_paint_polyline(p, pts, 3, IM_COL32(1, 2, 3, 255), 1.5f);
        gui_end_panel(h);
    });
    rig.frame();
    const GuiRecordedWidget* save = rig.find("Save");
    ASSERT_NE(save, nullptr) << "the label without its ##id";
    EXPECT_EQ(save->hover_text, "Save the workbook");
    EXPECT_GT(save->rect.width(), 0);
    EXPECT_FALSE(rig.find("Off")->enabled);
    EXPECT_EQ(rig.count("tab"), 3);
    EXPECT_LE(rig.find("tab", 0)->rect.x1, rig.find("tab", 1)->rect.x0) << "fitted side by side";

    EXPECT_TRUE(rig.click("Save"));
    EXPECT_EQ(clicks, 1);
    // A disabled control is still recorded, so the click finds it and returns true; only a label
    // that was not drawn, as "Missing" below, gives false.
    EXPECT_TRUE(rig.click("Off"));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(rig.click("tab", 2));
    EXPECT_EQ(picked, 2);
    // The selectable was passed its selected state before the click changed picked, so the mark
    // appears only in the next frame.
    rig.frame();
    EXPECT_TRUE(rig.find("tab", 2)->selected);
    EXPECT_TRUE(rig.click("Meter"));
    EXPECT_TRUE(box);
    EXPECT_TRUE(rig.find("Meter")->selected) << "a check box reports its new value at once";
    EXPECT_TRUE(rig.click("Open"));
    EXPECT_EQ(menu, 1);
    EXPECT_FALSE(rig.click("Missing"));

    const GuiRecordedPaint* poly = nullptr;
    const GuiRecordedPaint* text = nullptr;
    // The last match wins, and a pointer stays null if nothing of its kind was painted, which the
    // assertions below catch before it is used.
    for (const GuiRecordedPaint& p : rig.recorder.paints) {
        if (p.kind == GuiPaintKind::Polyline) poly = &p;
        if (p.kind == GuiPaintKind::Text && p.text == "Ready") text = &p;
    }
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(poly->points.size(), 3u);
    EXPECT_EQ(poly->width, 1.5f);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->colour, IM_COL32(110, 86, 207, 255));
}

// Hover texts explain enabled controls only: over a disabled button no tooltip opens.
TEST(UiKit, HoverTextOnlyOnEnabledControls) {
    bool enabled = true;
    GuiRig rig([&](GuiHost& h) {
        gui_begin_central_panel(h, GuiPanelFrame{});
        ui_button(h, "Target", "What it does", enabled);
        gui_end_panel(h);
    });
    // ImGui keeps windows in its list after they close, so the flag alone would also match the
    // tooltip from the enabled round; Active limits the search to windows in use.
    auto tooltip_shown = [&] {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) return true;
        return false;
    };
    // The enabled round comes first and shows that this hover does open a tooltip, which gives the
    // missing one in the disabled round its meaning.
    for (bool on : {true, false}) {
        enabled = on;
        rig.frame();
        const GuiRecordedWidget* b = rig.find("Target");
        ASSERT_TRUE(b);
        rig.mouse_move((b->rect.x0 + b->rect.x1) / 2, (b->rect.y0 + b->rect.y1) / 2);
        rig.frame(3);
        EXPECT_EQ(tooltip_shown(), on) << (on ? "enabled" : "disabled");
        // Moving off the control and running two frames closes the tooltip before the next round.
        rig.mouse_move(-100, -100);
        rig.frame(2);
    }
}
