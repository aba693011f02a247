// period_header.cpp: the period-header grammar (see period_header.h).
//
// Index:
//   small readers: is_digit, all_digits, digits_value, strip_leading
//   map_header_year, parse_header_year, month_end_serial
//   the forms: iso_date, quarter_or_half, month_name, fiscal_span, bare_year
//   parse_period_header
#include "analysis/period_header.h"

#include "formula/parse/tokens.h"
#include "model/format/date_serial.h"
#include "model/format/display_text.h"

// The range tests are plain ASCII ones, so a byte of a multi-byte character is not a digit,
// whether char is signed or not.
static bool is_digit(char c) { return c >= '0' && c <= '9'; }
static bool is_upper_letter(char c) { return c >= 'A' && c <= 'Z'; }

// An empty text gives false, so a missing part, such as the right side of "2024/", is refused
// without a test of its own.
static bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// Callers pass at most 24 digits' worth of text, but a value past 2^63 only needs to be big.
static uint64_t digits_value(std::string_view s) {
    uint64_t v = 0;
    // Growth stops once v passes UINT64_MAX / 16. Up to that bound v * 10 + 9 still fits in 64
    // bits, so the value cannot wrap round to a small, plausible year. The characters must have
    // passed all_digits before, since any other character would make the subtraction wrong.
    for (char c : s) v = v > UINT64_MAX / 16 ? v : v * 10 + (uint64_t)(c - '0');
    return v;
}

// `chars` is a set, not a prefix: any run of its characters goes, in any order.
static std::string_view strip_leading(std::string_view s, std::string_view chars) {
    size_t i = 0;
    while (i < s.size() && chars.find(s[i]) != std::string_view::npos) ++i;
    return s.substr(i);
}

// ---------------------------------------------------------------------------
// years and month ends

std::optional<uint32_t> map_header_year(uint64_t v) {
    // The value is tested, not the number of digits: 69 gives 2069, 70 gives 1970, and the four
    // digits "0024" count as 24 and give 2024. Values from 100 to 1899 give none.
    if (v < 70) return (uint32_t)(2000 + v);
    if (v < 100) return (uint32_t)(1900 + v);
    if (v >= 1900 && v <= 2120) return (uint32_t)v;
    return std::nullopt;
}

std::optional<uint32_t> parse_header_year(std::string_view text) {
    std::string_view s = trim_unicode_space(text);
    // For "Q3 '23" the caller passes " '23", and "23" remains. The second trim is for Unicode
    // blanks after a separator, since the strip set holds just the ASCII blank.
    s = trim_unicode_space(strip_leading(s, "'/ -"));
    if (!all_digits(s) || (s.size() != 2 && s.size() != 4)) return std::nullopt;
    return map_header_year(digits_value(s));
}

std::optional<double> month_end_serial(uint32_t year, uint32_t month) {
    // The range is tested first because days_in_month and the date lookup are to be asked about
    // real months only.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
    return is_valid_date((int32_t)year, month, days_in_month(year, month));
}

// ---------------------------------------------------------------------------
// the forms

// A field of the ISO form: an optional "+" then digits.
static std::optional<uint32_t> iso_field(std::string_view s) {
    // The sign takes up one of the field's fixed bytes, so "+6" is a valid month field. A lone "+"
    // leaves an empty text, which all_digits refuses.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (!all_digits(s)) return std::nullopt;
    return (uint32_t)digits_value(s);
}

static std::optional<double> iso_date(std::string_view w) {
    if (w.size() != 10 || w[4] != '-' || w[7] != '-') return std::nullopt;
    for (char c : w)
        if ((unsigned char)c >= 0x80) return std::nullopt;
    std::optional<uint32_t> y = iso_field(w.substr(0, 4)), m = iso_field(w.substr(5, 2)), d = iso_field(w.substr(8, 2));
    if (!y || !m || !d) return std::nullopt;
    // An impossible day such as 2024-02-30 gives none here. The parser then tries the other forms,
    // and none of them takes a text with two hyphens of this shape.
    return is_valid_date((int32_t)*y, *m, *d);
}

static const char* const MONTH_NAMES[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                            "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// 1-12 when the upper-case letters begin a full month name.
static uint32_t month_of_prefix(std::string_view letters) {
    // The first match in calendar order wins, so the caller must pass at least three letters: "MA"
    // would give March, while "MAR" and "MAY" or "JUN" and "JUL" are distinct. "SEPT" gives 9.
    for (uint32_t m = 0; m < 12; ++m)
        if (std::string_view(MONTH_NAMES[m]).substr(0, letters.size()) == letters &&
            letters.size() <= std::string_view(MONTH_NAMES[m]).size())
            return m + 1;
    return 0;
}

static std::optional<PeriodHeader> make_header(std::string_view text, std::string_view granularity,
                                               std::optional<double> date, std::optional<char> marker,
                                               bool is_explicit) {
    // The forms hand over the result of their date lookup untested; a date that could not be built
    // means no header.
    if (!date) return std::nullopt;
    // PeriodHeader keeps a view of the granularity, so callers must pass one of the GRANULARITY_*
    // constants, which outlive every header.
    return PeriodHeader{std::string(text), granularity, *date, marker, is_explicit};
}

// Steps of the span form: 1 when it decided a span, 0 to try the next separator,
// -1 when the left year is out of range (no other form is tried).
static int fiscal_span(std::string_view w, char sep, uint32_t& year) {
    size_t at = w.find(sep);
    if (at == std::string_view::npos) return 0;
    std::string_view left = trim_unicode_space(w.substr(0, at)), right = trim_unicode_space(w.substr(at + 1));
    if (!all_digits(left) || (left.size() != 2 && left.size() != 4) || !all_digits(right) || right.size() != 2)
        return 0;
    std::optional<uint32_t> l = map_header_year(digits_value(left));
    if (!l) return -1;
    uint64_t rv = digits_value(right);
    uint32_t r = (uint32_t)(rv < 70 ? 2000 + rv : 1900 + rv);
    // The right year goes through the same pivot, so "99/00" is 1999 and 2000 and passes. "69/70"
    // is 2069 and 1970 and does not, and neither does "2023/25".
    if (r != *l && r != *l + 1) return 0;
    // The span is named by its right year: "2023/24" gives 2024. `year` is written only when 1 is
    // returned.
    year = r;
    return 1;
}

// ---------------------------------------------------------------------------
// parse_period_header

std::optional<PeriodHeader> parse_period_header(std::string_view raw) {
    std::string_view text = trim_unicode_space(raw);
    // The length is measured after trimming, so blanks around a header do not count towards the
    // limit.
    if (text.empty() || text.size() > PERIOD_HEADER_MAX_BYTES) return std::nullopt;

    std::string work;
    work.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // U+2019 is three bytes in UTF-8 and becomes one, so offsets in the working copy do not
        // fit `text`. Results therefore take their text from `text`.
        if (c == '\xe2' && i + 2 < text.size() && text[i + 1] == '\x80' && text[i + 2] == '\x99') {
            work.push_back('\'');
            i += 2;
        } else {
            work.push_back(c >= 'a' && c <= 'z' ? (char)(c - 32) : c);
        }
    }
    std::string_view w = work;

    // The date is tried before marker and prefix are taken off, so it allows neither:
    // "FY2024-06-30" gives no header.
    if (std::optional<double> day = iso_date(w)) return make_header(text, GRANULARITY_DAY, day, std::nullopt, true);

    std::optional<char> marker;
    if (char last = w.back(); last == 'A' || last == 'E' || last == 'F' || last == 'P') {
        // The working copy starts with no blank, so this trims the end only.
        std::string_view before = trim_unicode_space(w.substr(0, w.size() - 1));
        // The digit before the letter keeps words whole: the "P" of "SEP" stays, while "Q2 24 A"
        // becomes "Q2 24" with marker 'A'.
        if (!before.empty() && is_digit(before.back())) {
            marker = last;
            w = before;
        }
    }

    bool prefix = false;
    if (w.size() >= 2 && (w.substr(0, 2) == "FY" || w.substr(0, 2) == "CY")) {
        w.remove_prefix(2);
        // Blanks are dropped before the separators but not after them, so "FY 24" and "FY-24"
        // leave "24" while "FY- 24" gives no header.
        w = strip_leading(trim_start_unicode_space(w), "-'/");
        prefix = true;
    }

    if (w.size() >= 2) {
        char a = w[0], b = w[1];
        char kind = 0, digit = 0;
        if ((a == 'Q' && is_digit(b)) || (is_digit(a) && b == 'Q')) kind = 'Q', digit = a == 'Q' ? b : a;
        else if ((a == 'H' && is_digit(b)) || (is_digit(a) && b == 'H')) kind = 'H', digit = a == 'H' ? b : a;
        if (kind) {
            uint32_t n = (uint32_t)(digit - '0');
            // Once the first two characters look like a quarter or half, no later form is tried:
            // "Q5 24" and "3H24" end here.
            if (n == 0 || n > (kind == 'Q' ? 4u : 2u)) return std::nullopt;
            std::optional<uint32_t> year = parse_header_year(w.substr(2));
            if (!year) return std::nullopt;
            // The ends are those of the calendar year, even after "FY": "Q3 23" and "FY Q3 23"
            // both give 2023-09-30.
            MonthDay end = kind == 'Q' ? QUARTER_ENDS[n - 1] : HALF_ENDS[n - 1];
            return make_header(text, kind == 'Q' ? GRANULARITY_QUARTER : GRANULARITY_HALF,
                               is_valid_date((int32_t)*year, end.month, end.day), marker, true);
        }
    }

    size_t letters = 0;
    while (letters < w.size() && is_upper_letter(w[letters])) ++letters;
    // "DEC-24" splits into "DEC" and "-24" and gives 2024-12-31. Three or more letters that begin
    // no month end the search.
    if (letters >= 3) {
        uint32_t month = month_of_prefix(w.substr(0, letters));
        if (!month) return std::nullopt;
        std::optional<uint32_t> year = parse_header_year(w.substr(letters));
        if (!year) return std::nullopt;
        return make_header(text, GRANULARITY_MONTH, month_end_serial(*year, month), marker, true);
    }

    for (char sep : {'/', '-'}) {
        uint32_t year = 0;
        int r = fiscal_span(w, sep, year);
        if (r < 0) return std::nullopt;
        if (r > 0) return make_header(text, GRANULARITY_FISCAL_YEAR, is_valid_date((int32_t)year, 12, 31), marker, true);
    }

    if (!all_digits(w)) return std::nullopt;
    // A bare "24" could be any number, so two digits need a marker or prefix: "24E" and "FY24" are
    // years.
    if (w.size() != 4 && !(w.size() == 2 && (marker || prefix))) return std::nullopt;
    std::optional<uint32_t> year = map_header_year(digits_value(w));
    if (!year) return std::nullopt;
    return make_header(text, GRANULARITY_YEAR, is_valid_date((int32_t)*year, 12, 31), marker, marker || prefix);
}
