// ascii_text.h: comparisons of texts whose letters are ASCII.
//
// Index:
//   ascii_equal_ignoring_case   a == b with a-z and A-Z the same
#pragma once
#include <string_view>

// Whether a and b are the same text when ASCII lower-case letters count as upper-case;
// every other byte compares as it is.
inline bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}
