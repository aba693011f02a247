// macro_chart_request.cpp: the texts of a macro's chart request.
#include "charts/macro_chart_request.h"

#include "formula/parse/tokens.h"

// Reads cells, ranges and chart kinds from text by trimming it, checking its shape and giving none
// when it does not fit. A range is split at its first colon and each half goes through the cell
// parser, which strips the dollar signs around the letters and leaves the rest to parse_a1_cell.
// Nothing is kept between calls.
static bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::optional<MacroChartCell> parse_macro_chart_cell(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    size_t i = 0;
    while (i < t.size() && t[i] == '$') ++i;
    size_t letters_begin = i;
    while (i < t.size() && is_ascii_letter(t[i])) ++i;
    size_t letters_end = i;
    while (i < t.size() && t[i] == '$') ++i;
    if (letters_end == letters_begin) return std::nullopt;
    // parse_a1_cell reads letters, an optional "+" and the row, with 64-bit checks.
    std::string joined(t.substr(letters_begin, letters_end - letters_begin));
    // Drops the signs between the parts: "$b$12" becomes "b12", which gives row 11, column 1.
    joined.append(t.substr(i));
    std::optional<A1Cell> cell = parse_a1_cell(joined);
    if (!cell) return std::nullopt;
    return MacroChartCell{cell->row, cell->col};
}

std::optional<MacroChartRange> parse_macro_chart_range(std::string_view text) {
    std::string_view t = trim_unicode_space(text);
    size_t colon = t.find(':');
    // Without a colon, npos makes substr take the whole text.
    std::optional<MacroChartCell> a = parse_macro_chart_cell(t.substr(0, colon));
    if (!a) return std::nullopt;
    std::optional<MacroChartCell> b = a;
    // "A1:" fails here, since an empty second half has no letters.
    if (colon != std::string_view::npos) b = parse_macro_chart_cell(t.substr(colon + 1));
    if (!b) return std::nullopt;
    MacroChartRange r;
    // "C5:A2" gives rows 1 to 4 and columns 0 to 2.
    r.first_row = a->row < b->row ? a->row : b->row;
    r.last_row = a->row < b->row ? b->row : a->row;
    r.first_col = a->col < b->col ? a->col : b->col;
    r.last_col = a->col < b->col ? b->col : a->col;
    return r;
}

std::optional<ChartKind> parse_chart_kind(std::string_view text) {
    struct KindName { const char* name; ChartKind kind; };
    static const KindName names[] = {
        {"column", ChartKind::Column}, {"columns", ChartKind::Column}, {"col", ChartKind::Column},
        {"bar", ChartKind::Bar},       {"bars", ChartKind::Bar},       {"line", ChartKind::Line},
        {"lines", ChartKind::Line},    {"pie", ChartKind::Pie},        {"donut", ChartKind::Pie},
        {"doughnut", ChartKind::Pie},  {"area", ChartKind::Area},      {"scatter", ChartKind::Scatter},
        {"xy", ChartKind::Scatter},
    };
    std::string lower(trim_unicode_space(text));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // Compares whole words, so "pie chart" gives none.
    for (const KindName& n : names)
        if (lower == n.name) return n.kind;
    return std::nullopt;
}
