// text_field_sync.h: what a single-line ImGui field carries between frames so that
// our code can set its text and cursor. The field counts its cursor in bytes; we ask
// for a cursor in characters and it is placed at the next callback.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct TextFieldSync {
    size_t cursor = SIZE_MAX;                // bytes, as the field reported it last; SIZE_MAX before
    std::optional<uint64_t> pending_cursor;  // characters, set at the next callback
    const std::string* desired = nullptr;    // the text the field must show this frame
    bool replace = false;                    // put `desired` into the field at the next callback
};

// The field's CallbackAlways; its user data is the TextFieldSync.
int text_field_sync_callback(ImGuiInputTextCallbackData* data);
