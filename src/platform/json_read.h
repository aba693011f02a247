// json_read.h: the checks every JSON text from outside passes before and around
// nlohmann's parser (tool server lines, AI replies, macro results).
//
// Index:
//   JSON_READ_MAX_DEPTH, json_nesting_within   nesting bounded before parsing
//   json_exception_text                        the parser's words without their tag
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Deeper JSON is refused before it is parsed, so that neither the parser nor the code
// that walks or copies its values recurses without bound.
inline constexpr uint32_t JSON_READ_MAX_DEPTH = 512;

// Whether no bracket outside strings opens past `limit` levels (stops once past it).
inline bool json_nesting_within(std::string_view text, uint32_t limit = JSON_READ_MAX_DEPTH) {
    uint32_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth) {
            --depth;
        }
    }
    return true;
}

// An exception's description without its "[json.exception.kind.id] " tag or a leading
// "parse error ": "number overflow parsing '1e400'", "at line 1, column 2: ...".
inline std::string json_exception_text(const char* what) {
    std::string_view w = what;
    size_t tag = w.find("] ");
    if (w.substr(0, 1) == "[" && tag != std::string_view::npos) w.remove_prefix(tag + 2);
    if (w.substr(0, 12) == "parse error ") w.remove_prefix(12);
    return std::string(w);
}
