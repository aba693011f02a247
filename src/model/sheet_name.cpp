// sheet_name.cpp: comparing sheet names.
#include "model/sheet_name.h"

#include <cstddef>

// Folds only ASCII A to Z before comparing byte by byte, so "Data" equals "DATA" while other bytes
// must match exactly.
bool same_sheet_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}
