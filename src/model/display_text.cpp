/*
 * Turns typed input into a cell and a cell back into plain text, with no number format involved.
 * Typed text passes a hand-written number scan before strtod sees it, so forms strtod alone would
 * take, such as 0x10 or inf, stay text.
 */
#include "model/display_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

Cell parse_cell_input(std::string text) {
    size_t b = 0, e = text.size();
    while (b < e && is_space(text[b])) ++b;
    while (e > b && is_space(text[e - 1])) --e;
    if (b == e) return Cell{};
    std::string t = text.substr(b, e - b);
    size_t i = 0;
    if (t[i] == '+' || t[i] == '-') ++i;
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++digits; }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++digits; }
    }
    // An exponent counts only with a digit after it: 1e5 moves i to the end, while 1e+ leaves i at
    // the e, so the end test fails and the input is stored as text.
    if (digits && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        size_t ed = 0;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') { ++j; ++ed; }
        if (ed) i = j;
    }
    if (digits && i == t.size()) return Cell::make_number(std::strtod(t.c_str(), nullptr));
    // Text keeps its outer spaces as typed; the trimmed copy serves the number test.
    return Cell::make_text(text);
}

std::string general_number_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    return buf;
}

std::string date_serial_text(double x) { return general_number_text(x); }

std::string cell_display_text(const Cell& c) {
    switch (c.kind) {
    case CellKind::Number: return general_number_text(c.number);
    case CellKind::DateTime: return date_serial_text(c.number);
    case CellKind::Text: return std::string(c.text());
    case CellKind::Bool: return c.boolean ? "TRUE" : "FALSE";
    default: return {};
    }
}
