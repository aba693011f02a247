// function_prefixes.cpp: the "_xlfn." style prefixes files put before newer function names.
//
// Index:
//   function_prefix_length
//   strip_function_prefixes_in_place, strip_function_prefixes
#include "model/function_prefixes.h"

#include <cstring>

static bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// ---------------------------------------------------------------- function_prefix_length

size_t function_prefix_length(std::string_view t, size_t pos) {
    size_t p = pos;
    while (p + 4 <= t.size() && t[p] == '_' && (t[p + 1] == 'x' || t[p + 1] == 'X') &&
           (t[p + 2] == 'l' || t[p + 2] == 'L')) {
        size_t q = p + 3;
        while (q < t.size() && is_ascii_alnum(t[q])) ++q;
        if (q >= t.size() || t[q] != '.') break;
        p = q + 1;
    }
    return p - pos;
}

// ---------------------------------------------------------------- strip_function_prefixes_in_place, strip_function_prefixes

void strip_function_prefixes_in_place(std::string& t) {
    // Every prefix starts with '_': most formulas have none and are left untouched.
    if (t.empty() || std::memchr(t.data(), '_', t.size()) == nullptr) return;
    // Bytes only ever drop out, so the write position never passes the read position
    // and function_prefix_length sees the text as written.
    size_t w = 0;
    bool in_string = false;
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (in_string) {
            t[w++] = c;
            if (c == '"') {
                if (i + 1 < t.size() && t[i + 1] == '"') { t[w++] = '"'; i += 2; continue; }
                in_string = false;
            }
            ++i;
            continue;
        }
        if (c == '"') { in_string = true; t[w++] = c; ++i; continue; }
        if (c == '_') {
            size_t n = function_prefix_length(t, i);
            if (n) { i += n; continue; }
        }
        t[w++] = c;
        ++i;
    }
    t.resize(w);
}

std::string strip_function_prefixes(std::string_view t) {
    std::string out(t);
    strip_function_prefixes_in_place(out);
    return out;
}
