// text_field_sync.h: what a single-line ImGui field carries between frames so that
// our code can set its text and cursor. The field counts its cursor in bytes; we ask
// for a cursor in characters and it is placed at the next callback. Also the list of
// function-name suggestions both formula fields show under themselves.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gui/gui_host.h"

struct Suggestions;

struct TextFieldSync {
    size_t cursor = SIZE_MAX;                // bytes, as the field reported it last; SIZE_MAX before
    std::optional<uint64_t> pending_cursor;  // characters, set at the next callback
    const std::string* desired = nullptr;    // the text the field must show this frame
    bool replace = false;                    // put `desired` into the field at the next callback
};

// The field's CallbackAlways; its user data is the TextFieldSync.
int text_field_sync_callback(ImGuiInputTextCallbackData* data);

// The suggestion list under the field's bottom-left corner, in its own window `id`:
// the line clicked this frame, if any; `hovered` tells whether the pointer is over it.
std::optional<uint32_t> suggestion_list_window(GuiHost& host, const char* id, const GuiRect& field,
                                               const Suggestions& sug, uint32_t highlighted, bool* hovered);
