/*
 * Adds up the digits from the left, refusing a step before it would pass max: with max 255, "256"
 * fails at its 6, as 25 > (255 - 6) / 10 = 24.
 */
#include "model/unsigned_text.h"

std::optional<uint64_t> parse_unsigned_decimal(std::string_view s, uint64_t max) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = (uint64_t)(c - '0');
        // v * 10 + d > max, asked without overflowing.
        if (d > max || v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}
