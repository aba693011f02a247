// number_format.h: the compact number format of a cell and the format-code
// helpers that map workbook format codes onto it.
//
// Index:
//   NumberFormat, number_formats_equal
//   split_format_sections, strip_format_literals, count_decimals,
//   group_thousands, is_date_format_code, format_section_has
//   classify_format_code, number_format_code
// format_with_code (which renders a cell) is in model/format/format_code.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class NumberFormatKind : uint8_t { General = 0, Number = 1, DateTime = 2, Text = 3, Custom = 4 };

// DateTime variants.
enum : uint8_t { DATETIME_DATE = 0, DATETIME_DATE_TIME = 1, DATETIME_TIME = 2 };

struct NumberFormat {
    NumberFormatKind kind = NumberFormatKind::General;
    // Number
    bool thousands = false;
    bool percent = false;
    bool negative_parens = false;
    bool zero_dash = false;
    uint8_t decimals = 0;
    // DateTime
    uint8_t datetime_variant = DATETIME_DATE;
    // Custom: index into the sheet's custom_formats
    uint32_t custom_index = 0;

    static NumberFormat general() { return {}; }
    static NumberFormat text() { NumberFormat f; f.kind = NumberFormatKind::Text; return f; }
    static NumberFormat number(bool thousands, bool percent, bool parens, bool zero_dash, uint8_t decimals) {
        NumberFormat f;
        f.kind = NumberFormatKind::Number;
        f.thousands = thousands; f.percent = percent; f.negative_parens = parens;
        f.zero_dash = zero_dash; f.decimals = decimals;
        return f;
    }
    static NumberFormat datetime(uint8_t variant) { NumberFormat f; f.kind = NumberFormatKind::DateTime; f.datetime_variant = variant; return f; }
    static NumberFormat custom(uint32_t index) { NumberFormat f; f.kind = NumberFormatKind::Custom; f.custom_index = index; return f; }
};

// Equal by kind and the parameters that kind uses.
inline bool number_formats_equal(const NumberFormat& a, const NumberFormat& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case NumberFormatKind::Number:
        return a.thousands == b.thousands && a.percent == b.percent && a.negative_parens == b.negative_parens &&
               a.zero_dash == b.zero_dash && a.decimals == b.decimals;
    case NumberFormatKind::DateTime: return a.datetime_variant == b.datetime_variant;
    case NumberFormatKind::Custom: return a.custom_index == b.custom_index;
    default: return true;
    }
}
inline bool operator==(const NumberFormat& a, const NumberFormat& b) { return number_formats_equal(a, b); }

// The ";"-separated sections of a code; quoted and escaped ";" do not split.
// Never empty.
std::vector<std::string> split_format_sections(std::string_view code);
// The code without quoted text, escapes, "_x"/"*x" pairs and brackets;
// elapsed-time brackets stay as their bare lower-case letters.
std::string strip_format_literals(std::string_view code);
// Whether a section holds `mark` outside quotes, brackets and the pairs "\x", "_x", "*x" ("*" a
// fill, "_" a blank, "@" the text).
bool format_section_has(std::string_view sec, char mark);
// Digit placeholders right after the first ".", at most 10.
uint8_t count_decimals(std::string_view text);
// Inserts "," between groups of three digits of the integer part.
std::string group_thousands(std::string_view number_text);
bool is_date_format_code(std::string_view code);
// The format of a code read from a file; Custom codes are interned into
// custom_codes.
NumberFormat classify_format_code(std::string_view code, std::vector<std::string>& custom_codes);
// The code that stands for a Number format (kind Number only).
std::string number_format_code(const NumberFormat& format);
