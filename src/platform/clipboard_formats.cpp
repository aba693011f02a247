// clipboard_formats.cpp: the swappable clipboard-format reader.
#include "platform/clipboard_formats.h"

#include <cstdint>

#include "platform/utf8.h"

static std::optional<std::string> no_clipboard_format(std::string_view) { return std::nullopt; }

static ClipboardFormatCalls g_calls{no_clipboard_format};

ClipboardFormatCalls& clipboard_format_calls() { return g_calls; }
void reset_clipboard_format_calls() { g_calls = ClipboardFormatCalls{no_clipboard_format}; }

// Browsers may offer text/html as UTF-16 behind a byte-order mark; unpaired surrogates
// and an odd last byte become U+FFFD.
static std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) {
        const uint32_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        const uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        utf8_append(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    if (i < bytes.size()) utf8_append(out, 0xFFFD);
    return out;
}

std::string clipboard_bytes_as_text(std::string_view bytes) {
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) return utf16_to_utf8(bytes, false);
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) return utf16_to_utf8(bytes, true);
    if (utf8_is_valid(bytes)) return std::string(bytes);
    return utf8_lossy(bytes);
}

std::optional<std::string> read_clipboard_format_text(std::string_view format_name) {
    std::optional<std::string> bytes = g_calls.read ? g_calls.read(format_name) : std::nullopt;
    if (!bytes) return std::nullopt;
    return clipboard_bytes_as_text(*bytes);
}
