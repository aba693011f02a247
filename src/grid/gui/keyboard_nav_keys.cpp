// keyboard_nav_keys.cpp: the frame's key events as NavKeys.
#include "grid/gui/keyboard_nav_keys.h"

#include <string>

NavKeys read_nav_keys(const GuiHost& host, bool shift) {
    NavKeys k;
    k.up = gui_key_pressed(host, GuiKey::Up);
    k.down = gui_key_pressed(host, GuiKey::Down);
    k.left = gui_key_pressed(host, GuiKey::Left);
    k.right = gui_key_pressed(host, GuiKey::Right);
    k.page_down = gui_key_pressed(host, GuiKey::PageDown);
    k.page_up = gui_key_pressed(host, GuiKey::PageUp);
    k.home = gui_key_pressed(host, GuiKey::Home);
    k.end = gui_key_pressed(host, GuiKey::End);
    k.enter = gui_key_pressed(host, GuiKey::Enter) || gui_key_pressed(host, GuiKey::KeypadEnter);
    k.command = gui_frame_modifiers(host).command;
    k.shift = shift;
    k.f2 = gui_key_pressed(host, GuiKey::F2);
    k.clear = gui_key_pressed(host, GuiKey::Delete) || gui_key_pressed(host, GuiKey::Backspace);
    // Every character of the frame: typing faster than frames come must not drop any.
    static thread_local std::string typed;
    typed.clear();
    for (const GuiEvent& e : host.input.events)
        if (e.kind == GuiEventKind::Text && !e.consumed) typed += e.text;
    k.typed = typed;
    return k;
}

// Sets the one move key of a press; false for any other key.
static bool set_move_key(NavKeys& k, GuiKey key) {
    switch (key) {
    case GuiKey::Up: k.up = true; return true;
    case GuiKey::Down: k.down = true; return true;
    case GuiKey::Left: k.left = true; return true;
    case GuiKey::Right: k.right = true; return true;
    case GuiKey::PageDown: k.page_down = true; return true;
    case GuiKey::PageUp: k.page_up = true; return true;
    case GuiKey::Home: k.home = true; return true;
    case GuiKey::End: k.end = true; return true;
    case GuiKey::Enter:
    case GuiKey::KeypadEnter: k.enter = true; return true;
    default: return false;
    }
}

void navigate_grid_by_keys(GuiHost& host, Workbook& wb, uint64_t page_size, bool shift) {
    // A slow frame can hold several moves (Shift+Right then Shift+Down): each press moves
    // once, in arrival order, with the modifiers it came with.
    int moves = 0;
    NavKeys probe;
    for (const GuiEvent& e : host.input.events)
        if (e.kind == GuiEventKind::Key && e.pressed && !e.consumed && set_move_key(probe, e.key)) moves++;
    NavKeys keys = read_nav_keys(host, shift);
    if (moves <= 1) {
        navigate_grid(wb, keys, page_size);
        return;
    }
    const GuiModifiers held = host.input.mods;
    for (const GuiEvent& e : host.input.events) {
        NavKeys k;
        if (e.kind != GuiEventKind::Key || !e.pressed || e.consumed || !set_move_key(k, e.key)) continue;
        k.shift = e.mods.shift || held.shift;
        k.command = e.mods.command || held.command;
        navigate_grid(wb, k, page_size);
    }
    NavKeys rest;
    rest.f2 = keys.f2, rest.clear = keys.clear, rest.typed = keys.typed, rest.shift = shift;
    if (rest.f2 || rest.clear || !rest.typed.empty()) navigate_grid(wb, rest, page_size);
}
