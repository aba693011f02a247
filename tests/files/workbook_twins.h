// workbook_twins.h: one workbook saved in two formats must load to the same Sheets.
//
//   TwinTally t = expect_twin_sheets(ours, twin, "book.ods", allowed);
//
// Sheets are compared by name and order; cells by position in worksheet coordinates
// (so the grid origins may differ only where the twin holds nothing there), kind and
// value; formula maps text by text, after `twin_rule` rewrote the twin's. A difference
// whose "sheet!A1" key (or "sheet!*" for the whole sheet) is in `allowed` is counted,
// not failed.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "model/format/display_text.h"
#include "model/workbook.h"

struct TwinTally {
    size_t cells = 0, formulas = 0, allowed = 0;
};

inline std::string twin_cell_name(uint64_t row, uint64_t col) {
    std::string letters;
    uint64_t c = col;
    for (;;) {
        letters.insert(letters.begin(), char('A' + c % 26));
        if (c < 26) break;
        c = c / 26 - 1;
    }
    return letters + std::to_string(row + 1);
}

inline std::string twin_cell_text(const Cell& c) {
    const char* kinds[] = {"Empty", "Number", "DateTime", "Text", "Bool"};
    return std::string(kinds[(int)c.kind]) + " " + cell_display_text(c);
}

inline bool twin_cells_equal(const Cell& a, const Cell& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case CellKind::Empty: return true;
    case CellKind::Bool: return a.boolean == b.boolean;
    case CellKind::Text: return a.text() == b.text();
    default: return a.number == b.number || std::fabs(a.number - b.number) <= 1e-9 * std::max(1.0, std::fabs(b.number));
    }
}

// Every non-empty cell of a sheet by (row, col) in worksheet coordinates.
inline std::map<std::pair<uint64_t, uint64_t>, const Cell*> twin_cells(const Sheet& s) {
    std::map<std::pair<uint64_t, uint64_t>, const Cell*> out;
    for (size_t r = 0; r < s.grid.size(); ++r)
        for (size_t c = 0; c < s.grid[r].size(); ++c)
            if (!s.grid[r][c].is_empty()) out[{r + s.origin_row, c + s.origin_col}] = &s.grid[r][c];
    return out;
}

inline std::map<std::pair<uint64_t, uint64_t>, std::string> twin_formulas(const Sheet& s) {
    std::map<std::pair<uint64_t, uint64_t>, std::string> out;
    // As shown and saved (with the defined names the file used).
    for (const auto& [key, text] : s.formulas)
        out[{key.row + s.origin_row, key.col + s.origin_col}] = *written_formula(s, key, text);
    return out;
}

// How a peer writes a formula differently in the twin's format, undone before comparing.
using TwinFormulaRule = std::string (*)(std::string);

inline TwinTally expect_twin_sheets(const Workbook& ours, const Workbook& twin, const std::string& label,
                                    const std::set<std::string>& allowed_keys = {}, TwinFormulaRule twin_rule = nullptr) {
    TwinTally t;
    struct {
        const std::set<std::string>& keys;
        size_t count(const std::string& key) const {
            return keys.count(key) + keys.count(key.substr(0, key.rfind('!') + 1) + "*");
        }
    } allowed{allowed_keys};
    int reported = 0;  // a broken reader fails every cell; the first few say why
    auto report = [&]() { return ++reported <= 25; };
    EXPECT_FALSE(ours.error_notice) << label << ": " << ours.error_notice.value_or("");
    EXPECT_FALSE(twin.error_notice) << label << " twin: " << twin.error_notice.value_or("");
    EXPECT_EQ(ours.sheets.size(), twin.sheets.size()) << label;
    for (size_t i = 0; i < std::min(ours.sheets.size(), twin.sheets.size()); ++i) {
        const Sheet& a = ours.sheets[i];
        const Sheet& b = twin.sheets[i];
        EXPECT_EQ(a.name, b.name) << label << " sheet " << i;
        auto ac = twin_cells(a), bc = twin_cells(b);
        for (const auto& [pos, cell] : bc) {
            std::string key = b.name + "!" + twin_cell_name(pos.first, pos.second);
            auto it = ac.find(pos);
            bool same = it != ac.end() && twin_cells_equal(*it->second, *cell);
            if (!same && allowed.count(key)) {
                ++t.allowed;
                continue;
            }
            if (!same && !report()) continue;
            EXPECT_TRUE(same) << label << " " << key << ": twin " << twin_cell_text(*cell).substr(0, 200) << ", ours "
                              << (it == ac.end() ? std::string("nothing") : twin_cell_text(*it->second).substr(0, 200));
            ++t.cells;
        }
        for (const auto& [pos, cell] : ac)
            if (!bc.count(pos) && !allowed.count(a.name + "!" + twin_cell_name(pos.first, pos.second)) && report())
                ADD_FAILURE() << label << " " << a.name << "!" << twin_cell_name(pos.first, pos.second) << ": ours "
                              << twin_cell_text(*cell).substr(0, 200) << ", twin nothing";
        auto af = twin_formulas(a), bf = twin_formulas(b);
        if (twin_rule)
            for (auto& [pos, text] : bf) text = twin_rule(text);
        for (const auto& [pos, text] : bf) {
            std::string key = b.name + "!" + twin_cell_name(pos.first, pos.second);
            auto it = af.find(pos);
            bool same = it != af.end() && it->second == text;
            if (!same && allowed.count(key)) {
                ++t.allowed;
                continue;
            }
            if (!same && !report()) continue;
            EXPECT_TRUE(same) << label << " " << key << ": twin " << text << ", ours "
                              << (it == af.end() ? std::string("no formula") : it->second);
            ++t.formulas;
        }
        for (const auto& [pos, text] : af)
            if (!bf.count(pos) && !allowed.count(a.name + "!" + twin_cell_name(pos.first, pos.second)) && report())
                ADD_FAILURE() << label << " " << a.name << "!" << twin_cell_name(pos.first, pos.second) << ": ours " << text
                              << ", twin no formula";
    }
    return t;
}

// Every occurrence of `from` outside string literals replaced by `to`.
inline std::string twin_replace_outside_strings(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    bool in_string = false;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"') in_string = !in_string;
        if (!in_string && text.compare(i, from.size(), from) == 0) {
            out += to;
            i += from.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}
