// clipboard_formats.h: the data of a named clipboard format ("HTML Format", "XML
// Spreadsheet") as text, behind a swappable call.
//
// Index:
//   ClipboardFormatCalls, clipboard_format_calls, reset_clipboard_format_calls
//   read_clipboard_format_text
//
// The desktop's selection owner is asked by the window layer; until one installs its
// reader, and in every headless run, no format has data. Tests install their own.
#pragma once
#include <optional>
#include <string>
#include <string_view>

struct ClipboardFormatCalls {
    // The raw bytes of the format's data, or none when the clipboard does not offer it.
    std::optional<std::string> (*read)(std::string_view format_name);
};
ClipboardFormatCalls& clipboard_format_calls();
void reset_clipboard_format_calls();

// The format's data decoded as UTF-8, invalid sequences replaced by U+FFFD (a NUL the
// data carries comes along); none when the format is not offered.
std::optional<std::string> read_clipboard_format_text(std::string_view format_name);
