// date_serial.cpp: calendar conversions and the texts of date serials.
//
// Index:
//   days_from_civil, civil_from_days
//   serial_civil_date, serial_weekday
//   days_in_month, is_valid_date, parse_iso_date
//   date_serial_text, serial_time_text
#include "model/format/date_serial.h"

#include <cmath>

#include "model/format/display_text.h"
#include "model/unsigned_text.h"

// ---------------------------------------------------------------------------
// Civil conversions (H. Hinnant's days-from-civil algorithms)

int64_t days_from_civil(int64_t y, uint32_t m, uint32_t d) {
    // Years are counted from March so that a leap day falls at the end; January and February
    // belong to the year before. 1970-01-01 becomes year 1969, month index 10, day 306, and the
    // result is 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down: year -1
    // belongs to era -1, not 0.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (int64_t)m + (m > 2 ? -3 : 9);
    int64_t doy = (153 * mp + 2) / 5 + (int64_t)d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Splits z into 400-year eras before shifting to 0000-03-01, so every int64
// day count converts without overflow (formulas pass huge serials here).
CivilDate civil_from_days(int64_t z) {
    int64_t era = z / 146097;
    int64_t doe = z % 146097;
    if (doe < 0) { doe += 146097; --era; }
    doe += 719468 - 4 * 146097;  // 719468 days from 0000-03-01 to 1970-01-01
    era += 4;
    // One subtraction is enough: doe is at most 146096 + 135080 = 281176 here, less than two eras.
    if (doe >= 146097) { doe -= 146097; ++era; }
    // The divisions take out the leap days before dividing by 365. The last term matters on the
    // era's final day: 146096 gives 145999 / 365 = 399, where without it 146000 / 365 would give
    // year 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    uint32_t d = (uint32_t)(doy - (153 * mp + 2) / 5 + 1);
    uint32_t m = (uint32_t)(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{y + (m <= 2), m, d};
}

// ---------------------------------------------------------------------------
// Serials and calendar dates

CivilDate serial_civil_date(int64_t n) {
    // Serial 60 is a day the real calendar lacks, so it is answered by hand. Serials below it use
    // an offset one smaller: 59 is 1900-02-28 and 61 is 1900-03-01.
    if (n == 60) return CivilDate{1900, 2, 29};
    return civil_from_days(n < 60 ? n - 25568 : n - 25569);
}

uint32_t serial_weekday(int64_t n) {
    // Adding 4 makes Sunday 0, since day 0, 1970-01-01, was a Thursday. Serial 1 gives 1, a
    // Monday.
    int64_t w = (n < 60 ? n - 25568 : n - 25569) + 4;
    w %= 7;
    if (w < 0) w += 7;
    return (uint32_t)w;
}

static bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t days_in_month(int64_t year, uint32_t month) {
    static const uint32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table unchecked; is_valid_date tests it first.
    return lengths[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

std::optional<double> is_valid_date(int32_t year, uint32_t month, uint32_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
    // This must precede the month length test, which gives February 1900 only 28 days and would
    // reject the date.
    if (year == 1900 && month == 2 && day == 29) return 60.0;
    if (day == 0 || day > days_in_month(year, month)) return std::nullopt;
    int64_t d = days_from_civil(year, month, day);
    bool from_march_1900 = year > 1900 || (year == 1900 && month >= 3);
    return (double)(d + (from_march_1900 ? 25569 : 25568));
}

std::optional<double> parse_iso_date(std::string_view text) {
    // Anything from the first T or space on, such as a time, is dropped unread.
    size_t cut = text.find_first_of("T ");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    uint64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        size_t dash = text.find('-');
        std::string_view piece = text.substr(0, dash);
        // The limits match the casts in the final call, so no part can wrap into a different,
        // valid-looking date.
        uint64_t max = i == 0 ? (uint64_t)INT32_MAX : (uint64_t)UINT32_MAX;
        std::optional<uint64_t> part = parse_unsigned_decimal(piece, max);
        if (!part) return std::nullopt;
        parts[i] = *part;
        if (i < 2) {
            if (dash == std::string_view::npos) return std::nullopt;
            text = text.substr(dash + 1);
        }
    }
    return is_valid_date((int32_t)parts[0], (uint32_t)parts[1], (uint32_t)parts[2]);
}

// ---------------------------------------------------------------------------
// Texts

static void append_padded(std::string& out, int64_t v, int width) {
    char buf[32];
    int n = 0;
    bool neg = v < 0;
    // Negating in unsigned arithmetic also works for the smallest int64, whose positive value does
    // not fit in int64.
    uint64_t u = neg ? (uint64_t)0 - (uint64_t)v : (uint64_t)v;
    do { buf[n++] = char('0' + u % 10); u /= 10; } while (u);
    while (n < width) buf[n++] = '0';
    if (neg) out += '-';
    while (n) out += buf[--n];
}

// The finite and range tests also protect the conversion to int64 in calendar_text.
static bool is_date_serial(double x) { return std::isfinite(x) && std::floor(x) >= 1 && std::floor(x) < k_max_serial_day; }

static std::string calendar_text(double x) {
    CivilDate d = serial_civil_date((int64_t)std::floor(x));
    std::string out;
    append_padded(out, d.year, 4);
    out += '-';
    append_padded(out, d.month, 2);
    out += '-';
    append_padded(out, d.day, 2);
    return out;
}

// Minutes of the time of day, rounded halves away from zero; 1440 wraps to 0.
static void time_of_day(double x, int64_t& hours, int64_t& mins) {
    // The sign is dropped, so 0.75 and -0.75 both give 1080 minutes, 18:00.
    double f = std::fabs(x - std::trunc(x));
    int64_t minutes = (int64_t)std::round(f * 1440.0);
    hours = (minutes / 60) % 24;
    mins = minutes % 60;
}

static void append_time(std::string& out, double x) {
    int64_t h, m;
    time_of_day(x, h, m);
    append_padded(out, h, 2);
    out += ':';
    append_padded(out, m, 2);
}

std::string date_serial_text(double x) {
    if (!is_date_serial(x)) return general_number_text(x);
    std::string out = calendar_text(x);
    // The tolerance, under a tenth of a millisecond, keeps rounding noise on a whole day from
    // adding a time.
    if (std::fabs(x - std::trunc(x)) > 1e-9) {
        out += ' ';
        append_time(out, x);
    }
    return out;
}

std::string date_serial_date_text(double x) {
    if (!is_date_serial(x)) return general_number_text(x);
    return calendar_text(x);
}

std::string serial_time_text(double x) {
    // Only non-finite values are refused: 0.5, too small for a date, still gives 12:00 here.
    if (!std::isfinite(x)) return "#NUM!";
    std::string out;
    append_time(out, x);
    return out;
}
