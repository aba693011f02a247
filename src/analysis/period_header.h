// period_header.h: column headers that name a financial period.
//
// Index:
//   PeriodHeader, GRANULARITY_* texts
//   QUARTER_ENDS, HALF_ENDS, PERIOD_HEADER_MAX_BYTES
//   parse_period_header   FY2024, Q3 23, 1H24, Dec-24, 2023/24, 2025E, 2024-06-30 ...
//   parse_header_year     the year part of quarter, half and month headers
//   map_header_year       two-digit years by the pivot 70, four-digit years 1900-2120
//
// Grammar of parse_period_header, first form that applies decides (the text is
// trimmed of Unicode white space, 1 to 24 bytes; the working copy has ASCII
// letters upper-cased and U+2019 read as an apostrophe):
//   iso      YYYY-MM-DD (a valid date; an impossible one falls through)
//   marker   a final A, E, F or P after a digit is taken off ("2025E", "Q2 24 A")
//   prefix   FY or CY, then blanks, then any run of "-", "'", "/" is taken off
//   quarter  "Q" digit | digit "Q", then a header year  -> last day of month 3q
//   half     "H" digit | digit "H", then a header year  -> last day of month 6h
//   month    3+ letters that begin a full month name, then a header year
//   span     YY|YYYY ("/" | "-") YY where the right year is the left or the next
//   year     YYYY, or YY with a marker or a prefix
// A header year is 2 or 4 digits after a run of "'", "/", " ", "-".
// Nothing is reported: a text that fits no form gives no header.
//
// Pure functions on the caller's thread; no state.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view GRANULARITY_DAY = "day";
inline constexpr std::string_view GRANULARITY_MONTH = "month";
inline constexpr std::string_view GRANULARITY_QUARTER = "quarter";
inline constexpr std::string_view GRANULARITY_HALF = "half";
inline constexpr std::string_view GRANULARITY_FISCAL_YEAR = "fiscal_year";
inline constexpr std::string_view GRANULARITY_YEAR = "year";

struct PeriodHeader {
    std::string text;              // trimmed, case and characters kept
    std::string_view granularity;  // one of the GRANULARITY_* texts
    double date = 0;               // serial of the period's last day
    std::optional<char> marker;    // 'A', 'E', 'F' or 'P'
    bool is_explicit = false;      // false only for a bare year without prefix or marker
};

struct MonthDay {
    uint32_t month, day;
};
inline constexpr MonthDay QUARTER_ENDS[4] = {{3, 31}, {6, 30}, {9, 30}, {12, 31}};
inline constexpr MonthDay HALF_ENDS[2] = {{6, 30}, {12, 31}};
inline constexpr size_t PERIOD_HEADER_MAX_BYTES = 24;

std::optional<PeriodHeader> parse_period_header(std::string_view text);
std::optional<uint32_t> parse_header_year(std::string_view text);
// Below 70 gives 20xx, 70 to 99 19xx, 100 and above itself when 1900-2120.
std::optional<uint32_t> map_header_year(uint64_t value);

// The serial of the last day of a month (Gregorian lengths), none outside years 1-9999.
std::optional<double> month_end_serial(uint32_t year, uint32_t month);
