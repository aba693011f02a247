// text_match.h: how the analysis tools compare labels and name sheets.
//
// Index:
//   match_text             Unicode lower case, U+2019 read as an apostrophe
//   has_ascii_word         a word is a maximal run of ASCII letters and digits
//   is_word_phrase         short phrases of letters and digits match whole words only
//   equal_ascii_nocase
//   quoted_text            "..." with backslash escapes (messages that name a user's text)
//   find_sheet_index       first sheet of equal length and equal ignoring ASCII case
//   quoted_sheet_list      ["P&L", "Balance sheet"], every sheet, hidden ones too
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Sheet;

std::string match_text(std::string_view text);
bool has_ascii_word(std::string_view text, std::string_view word);
// Shorter than `max_bytes` and made only of ASCII letters and digits.
bool is_word_phrase(std::string_view phrase, size_t max_bytes);
bool equal_ascii_nocase(std::string_view a, std::string_view b);

// In double quotes; quotes, backslashes and control characters escaped with a backslash
// (\", \\, \t, \r, \n, \0, others as \u{1b}).
std::string quoted_text(std::string_view text);

std::optional<size_t> find_sheet_index(const std::vector<Sheet>& sheets, std::string_view name);
std::string quoted_sheet_list(const std::vector<Sheet>& sheets);
