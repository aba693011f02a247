// clipboard_formats.h: the data of a named clipboard format ("HTML Format", "XML
// Spreadsheet") as text, behind a swappable call.
//
// Index:
//   ClipboardFormatCalls, clipboard_format_calls, reset_clipboard_format_calls
//   clipboard_bytes_as_text, read_clipboard_format_text
//   ClipboardFailure, clipboard_failure_description   why a read of the text failed
//   record_clipboard_text_failure, take_clipboard_text_failure
//
// The desktop's selection owner is asked by the window layer (gui/x11_clipboard.h);
// until it installs its reader, and in every headless run, no format has data. Tests
// install their own.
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

// Data behind a UTF-16 byte-order mark (either order) decoded from UTF-16; anything else
// as UTF-8, invalid sequences replaced by U+FFFD (a NUL the data carries comes along).
std::string clipboard_bytes_as_text(std::string_view bytes);

// The format's data as clipboard_bytes_as_text gives it; none when it is not offered.
std::optional<std::string> read_clipboard_format_text(std::string_view format_name);

// The ways a read of the clipboard's text fails, as the window can tell them apart.
enum class ClipboardFailure : uint8_t { ContentNotAvailable, NotSupported, Occupied, ConversionFailure, Unknown };

// The user's description of a failure; Unknown ends with the system's detail.
std::string clipboard_failure_description(ClipboardFailure failure, std::string_view detail);

// Why the last read of the clipboard's text gave none, in the user's words: the window's
// reader records it (none: the clipboard held no text); the paste that asked takes it.
void record_clipboard_text_failure(std::optional<std::string> description);
std::optional<std::string> take_clipboard_text_failure();
