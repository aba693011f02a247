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

void navigate_grid_by_keys(GuiHost& host, Workbook& wb, uint64_t page_size, bool shift) {
    navigate_grid(wb, read_nav_keys(host, shift), page_size);
}
