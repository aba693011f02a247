// clipboard_formats.cpp: the swappable clipboard-format reader.
#include "platform/clipboard_formats.h"

#include <cstdint>

#include "platform/utf8.h"

static std::optional<std::string> no_clipboard_format(std::string_view) { return std::nullopt; }

static ClipboardFormatCalls g_calls{no_clipboard_format};

// Hands out the table itself, so a reader assigned through the reference is used by the next
// read_clipboard_format_text.
ClipboardFormatCalls& clipboard_format_calls() { return g_calls; }
void reset_clipboard_format_calls() { g_calls = ClipboardFormatCalls{no_clipboard_format}; }

// Browsers may offer text/html as UTF-16 behind a byte-order mark; unpaired surrogates
// and an odd last byte become U+FFFD.
static std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    // Reads the bytes at i and i + 1, so both must be inside the input; the loop's bounds ensure
    // it.
    auto unit = [&](size_t i) {
        const uint32_t a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    // Skips the two bytes of the byte-order mark.
    size_t i = 2;
    for (; i + 1 < bytes.size(); i += 2) {
        const uint32_t u = unit(i);
        // A high surrogate joins with the low one after it: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600. The extra step of i then passes the second unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                utf8_append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Only the unpaired unit is replaced; the one after it is decoded on its own in the next
        // round.
        utf8_append(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
    }
    // With an even length i ends exactly at the size; a byte left over is half a unit.
    if (i < bytes.size()) utf8_append(out, 0xFFFD);
    return out;
}

std::string clipboard_bytes_as_text(std::string_view bytes) {
    // Neither mark can begin valid UTF-8, so testing for them first never misreads such text. A
    // mark with nothing after it gives an empty string.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) return utf16_to_utf8(bytes, false);
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) return utf16_to_utf8(bytes, true);
    if (utf8_is_valid(bytes)) return std::string(bytes);
    return utf8_lossy(bytes);
}

std::optional<std::string> read_clipboard_format_text(std::string_view format_name) {
    // A table whose reader is null counts as a clipboard that offers nothing.
    std::optional<std::string> bytes = g_calls.read ? g_calls.read(format_name) : std::nullopt;
    if (!bytes) return std::nullopt;
    return clipboard_bytes_as_text(*bytes);
}

std::string clipboard_failure_description(ClipboardFailure failure, std::string_view detail) {
    switch (failure) {
        case ClipboardFailure::ContentNotAvailable:
            return "The clipboard contents were not available in the requested format or the clipboard is empty.";
        case ClipboardFailure::NotSupported:
            return "The selected clipboard is not supported with the current system configuration.";
        case ClipboardFailure::Occupied:
            return "The native clipboard is not accessible due to being held by another party.";
        case ClipboardFailure::ConversionFailure:
            return "The image or the text that was about the be transferred to/from the clipboard could not be "
                   "converted to the appropriate format.";
        case ClipboardFailure::Unknown:
            break;
    }
    return "Unknown error while interacting with the clipboard: " + std::string(detail);
}

// GUI thread only: the reader and the paste that asked run in the same frame.
static std::optional<std::string>& clipboard_text_failure() {
    static std::optional<std::string> failure;
    return failure;
}

void record_clipboard_text_failure(std::optional<std::string> description) {
    clipboard_text_failure() = std::move(description);
}

std::optional<std::string> take_clipboard_text_failure() {
    // Moving from an optional leaves it engaged, so the reset is what makes a second take return
    // none.
    std::optional<std::string> f = std::move(clipboard_text_failure());
    clipboard_text_failure().reset();
    return f;
}
