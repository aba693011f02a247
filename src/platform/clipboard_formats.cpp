// clipboard_formats.cpp: the swappable clipboard-format reader.
#include "platform/clipboard_formats.h"

#include "platform/utf8.h"

static std::optional<std::string> no_clipboard_format(std::string_view) { return std::nullopt; }

static ClipboardFormatCalls g_calls{no_clipboard_format};

ClipboardFormatCalls& clipboard_format_calls() { return g_calls; }
void reset_clipboard_format_calls() { g_calls = ClipboardFormatCalls{no_clipboard_format}; }

std::optional<std::string> read_clipboard_format_text(std::string_view format_name) {
    std::optional<std::string> bytes = g_calls.read ? g_calls.read(format_name) : std::nullopt;
    if (!bytes) return std::nullopt;
    if (utf8_is_valid(*bytes)) return bytes;
    return utf8_lossy(*bytes);
}
