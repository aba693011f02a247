// row_labels.h: which text of a row names its numbers, and unit-only captions.
//
// Index:
//   normalize_whitespace, split_whitespace_vec   Unicode White_Space runs
//   is_unit_only_text                            "USD m", "(in thousands)", "% chg yoy"
//   is_float_literal                             "1.5e3", "-inf", "NaN" (never labels)
//   LabelCandidate, next_label_candidate, collect_label_candidates
//   label_word_count                             words holding two or more ASCII letters
//   RowLabel, pick_row_label                     1 - 0.018 d + 0.025 words, -0.03 right, -0.25 short
//
// White space is U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000 (unicode_space_length of formula/parse/tokens.h).
// Pure functions; callers build a row's candidates once and pick once per value cell.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell.h"

std::vector<std::string_view> split_whitespace_vec(std::string_view text);
// The words joined by one blank; leading and trailing white space gone.
std::string normalize_whitespace(std::string_view text);

// True when every word is a unit, scale, currency or comparison word, or when the text
// holds no ASCII letter or digit at all.
bool is_unit_only_text(std::string_view text);

// Sign, digits with at most one point, optional exponent; or inf, infinity, nan in any case.
bool is_float_literal(std::string_view text);

struct LabelCandidate {
    std::string text;     // normalised
    uint64_t column = 0;  // grid column
    uint64_t word_count = 0;
};

uint64_t label_word_count(std::string_view normalised);

// Resumes the walk at `column` and leaves it after the cell it yields.
std::optional<LabelCandidate> next_label_candidate(const std::vector<Cell>& row, uint64_t& column);
std::vector<LabelCandidate> collect_label_candidates(const std::vector<Cell>& row);

struct RowLabel {
    std::string text;
    uint64_t column = 0;
    double score = 0;
};

// The best candidate in another column than the value's, without a floor.
std::optional<RowLabel> pick_row_label(const std::vector<LabelCandidate>& candidates, uint64_t value_column);
// The same without copying the text: the index of the winner in `candidates`.
std::optional<size_t> pick_row_label_index(const std::vector<LabelCandidate>& candidates, uint64_t value_column,
                                           double& score);
