// form_template.h: filled copies of a formula text told without the tokenizer.
//
// A copy of a formula filled down differs from it only in the digits of its relative rows,
// all moved by the same distance. A text that matches a known one so — every other byte
// equal, each relative row a valid row, each at the known one's distance from the first —
// reads as the same tokens with those rows moved, so it has the known text's relative form
// (formula_relative_key's bytes), its own first row as base and the known base column.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formula/parse/tokens.h"

struct FormTemplate {
    std::string body;               // the known text's body (formula_body)
    std::vector<uint8_t> roles;     // per run of digits in it: 0 kept as is, k + 1 relative row k
    int64_t distance[RELATIVE_ROWS_MAX];  // each relative row's from the first
    uint32_t rows = 0;
    uint32_t base_col = 0;
    uint32_t form = 0;              // the caller's: what the known text's form is to it
    bool usable = false;
};

// A template from a text whose relative form was just made with formula_relative_key_rows;
// unusable when its rows are not all known, or the first relative row is not the base.
void make_form_template(FormTemplate& t, std::string_view body, const RelativeRowDigits& rows, uint32_t base_row,
                        uint32_t base_col, uint32_t form);

// Whether body is a filled copy of the template's text; then its base.
bool match_form_template(const FormTemplate& t, std::string_view body, uint32_t& base_row, uint32_t& base_col);
