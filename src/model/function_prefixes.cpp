// function_prefixes.cpp: the "_xlfn." style prefixes files put before newer function names.
#include "model/function_prefixes.h"

static bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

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

std::string strip_function_prefixes(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    bool in_string = false;
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (in_string) {
            out.push_back(c);
            if (c == '"') {
                if (i + 1 < t.size() && t[i + 1] == '"') { out.push_back('"'); i += 2; continue; }
                in_string = false;
            }
            ++i;
            continue;
        }
        if (c == '"') { in_string = true; out.push_back(c); ++i; continue; }
        if (c == '_') {
            size_t n = function_prefix_length(t, i);
            if (n) { i += n; continue; }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}
