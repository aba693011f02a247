// format_code.cpp: the format-code interpreter.
//
// Index:
//   fixed_decimal_text     rounding without overflow
//   text section
//   number rendering
//   date rendering         calendar tokens, elapsed brackets, AM/PM
//   format_with_code
#include "model/format_code.h"

#include <charconv>
#include <cmath>

#include "model/date_serial.h"
#include "model/display_text.h"
#include "model/number_format.h"

// Turns a cell's value into display text by walking a format code character by character.
// format_with_code splits the code, picks one section from the cell's kind and sign, and hands it
// to the text, number or date renderer. The number and date renderers receive the magnitude, so a
// minus sign comes either from the section's own literals or from format_with_code at the end.
// Settings such as decimals, percent and the 12-hour clock are read first from a copy without
// literals, then the original section is walked to write the output.
static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
static bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only s is lowered, so word must already be lower case. i must not exceed s.size(), or the
// unsigned subtraction wraps.
static bool starts_with_nocase(std::string_view s, size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (ascii_lower(s[i + k]) != word[k]) return false;
    return true;
}

// ---------------------------------------------------------------------------
// fixed_decimal_text

static double power_of_ten(unsigned n) {
    // Powers of ten up to 1e22 are exact in a double, so scaling by a table entry adds just the
    // rounding of the multiplication itself.
    static const double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    return n < sizeof table / sizeof table[0] ? table[n] : std::pow(10.0, (double)n);
}

static std::string to_chars_fixed(double v, int precision) {
    // 309 integer digits, a point and up to 255 + 2 decimals.
    char buf[640];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) return "#NUM!";
    return std::string(buf, r.ptr);
}

std::string fixed_decimal_text(double v, unsigned decimals, bool times_100) {
    v = std::fabs(v);
    // Percent scaling comes before rounding, so the decimals count digits of the percentage:
    // 0.1256 with one decimal becomes 12.56, then "12.6".
    double w = times_100 ? v * 100.0 : v;
    if (std::isfinite(w)) {
        double m = w * power_of_ten(decimals);
        // The bound is 2^53, so the rounded product fits a uint64_t exactly.
        if (std::isfinite(m) && m < 9007199254740992.0) {
            // Exact integer digits, then the point placed by counting.
            // Up to 16 digits, padded with zeros to decimals + 1 (a u8 format asks up to 255).
            uint64_t n = (uint64_t)std::round(m);
            std::string digits;
            do { digits += char('0' + n % 10); n /= 10; } while (n);
            // Digits are stored lowest first, so appending zeros pads on the left of the number.
            // For 0.05 with two decimals, n is 5, "5" becomes "500", and reading it backwards
            // gives "0.05".
            if (digits.size() <= decimals) digits.append(decimals + 1 - digits.size(), '0');
            std::string out;
            out.reserve(digits.size() + 1);
            for (size_t i = digits.size(); i-- > 0;) {
                out += digits[i];
                // Here i digits are still to be written, so the point goes in when exactly the
                // decimals remain.
                if (i == decimals && decimals > 0) out += '.';
            }
            return out;
        }
        // Too large to scale: the formatter rounds from the value's own digits
        // (no ties arise at this magnitude, so halves-away agrees).
        return to_chars_fixed(w, (int)decimals);
    }
    // v * 100 overflowed: write v with two more decimals and move the point.
    std::string s = to_chars_fixed(v, (int)decimals + 2);
    size_t dot = s.find('.');
    if (dot == std::string::npos) return s;
    // The two extra decimals move in front of the point, which multiplies by 100 without
    // arithmetic: digits shaped like 12.3456 become 1234.56. With zero decimals nothing is left
    // after them, so no point is written.
    std::string out = s.substr(0, dot) + s.substr(dot + 1, 2);
    if (decimals > 0) out += '.' + s.substr(dot + 3);
    return out;
}

// ---------------------------------------------------------------------------
// Text section

static std::string render_text_section(std::string_view sec, std::string_view text) {
    // Quoted text is copied whole, so an @ inside quotes stays an @, and an unclosed quote runs to
    // the end. Section "Name: "@ with the text Bob gives Name: Bob.
    std::string out;
    size_t n = sec.size();
    for (size_t i = 0; i < n; ++i) {
        char c = sec[i];
        if (c == '"') {
            size_t close = sec.find('"', i + 1);
            size_t end = close == std::string_view::npos ? n : close;
            out.append(sec.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '@') {
            out.append(text);
        } else if (c == '\\') {
            if (i + 1 < n) out += sec[++i];
        } else if (c == '[') {
            size_t close = sec.find(']', i + 1);
            i = close == std::string_view::npos ? n : close;
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Number rendering

static std::string render_number_section(std::string_view sec, double v) {
    // The stripped copy serves only to read the settings; a % inside quotes therefore prints but
    // does not scale the value.
    std::string t = strip_format_literals(sec);
    bool percent = t.find('%') != std::string::npos;
    unsigned decimals = count_decimals(t);
    // Only a comma before the point turns grouping on.
    bool thousands = std::string_view(t).substr(0, t.find('.')).find(',') != std::string_view::npos;
    std::string digits = fixed_decimal_text(v, decimals, percent);
    if (thousands) digits = group_thousands(digits);

    std::string out;
    bool placed = false;
    size_t n = sec.size();
    for (size_t i = 0; i < n; ++i) {
        char c = sec[i];
        switch (c) {
        case '"': {
            size_t close = sec.find('"', i + 1);
            size_t end = close == std::string_view::npos ? n : close;
            out.append(sec.substr(i + 1, end - i - 1));
            i = end;
            break;
        }
        case '#': case '0': case '?': case ',': case '.':
            // The first placeholder receives the whole finished number and the later ones are
            // swallowed. With "$"#,##0.00 and 1234.5 the first # writes 1,234.50, giving
            // $1,234.50. A section with no placeholder shows its literals alone.
            if (!placed) { out += digits; placed = true; }
            break;
        case '*': ++i; break;
        // The character after _ is skipped so that it is not printed; one space stands in for it.
        case '_': ++i; out += ' '; break;
        case '[': {
            size_t close = sec.find(']', i + 1);
            i = close == std::string_view::npos ? n : close;
            break;
        }
        case '\\':
            if (i + 1 < n) out += sec[++i];
            break;
        default: out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Date rendering

static const char* const k_weekday_short[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
static const char* const k_weekday_long[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
static const char* const k_month_short[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char* const k_month_long[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};

using u128 = unsigned __int128;

// Width is a minimum, never a cut: 7 at width 2 gives "07", 123 stays "123". The buffer holds the
// 39 digits a 128-bit value can need, and width must not exceed its 48 characters.
static void append_unsigned(std::string& out, u128 v, int width) {
    char buf[48];
    int n = 0;
    do { buf[n++] = char('0' + (int)(v % 10)); v /= 10; } while (v);
    while (n < width) buf[n++] = '0';
    while (n) out += buf[--n];
}

// The sign is written before padding and does not count towards the width: -5 at width 4 gives
// "-0005".
static void append_year(std::string& out, int64_t y, int width) {
    if (y < 0) { out += '-'; y = -y; }
    append_unsigned(out, (u128)y, width);
}

static std::string render_date_section(std::string_view sec, double v) {
    // Whole days of v are exact below 2^53; beyond that no calendar applies.
    if (!(v < k_max_serial_day)) return general_number_text(v);
    int64_t n = (int64_t)std::floor(v);
    // Values below one day hold only a time, so their date parts are taken from 1 January 1900.
    CivilDate date = n < 1 ? CivilDate{1900, 1, 1} : serial_civil_date(n);
    uint32_t weekday = serial_weekday(n);
    // The day fraction is rounded to whole seconds before it is split, so hours, minutes and
    // seconds all come from one count. For 1.5 this is 43200, or 12:00:00.
    int64_t secs = (int64_t)std::round(std::fabs(v - std::trunc(v)) * 86400.0);
    int64_t hours = (secs / 3600) % 24, minutes = (secs / 60) % 60, seconds = secs % 60;
    // Unlike the clock fields, this total includes the whole days: 1.5 gives 129600 seconds, which
    // [h] shows as 36. Day counts near 2^53 times 86400 would overflow 64 bits.
    u128 elapsed = (u128)n * 86400u + (u128)secs;

    std::string lower = strip_format_literals(sec);
    for (char& c : lower) c = ascii_lower(c);
    // The marker usually follows the hour, so it must be found before the walk begins. Searching
    // the stripped copy keeps a quoted "am/pm" from switching the clock.
    bool twelve_hour = lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos;
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int64_t shown_hour = twelve_hour ? (hours % 12 == 0 ? 12 : hours % 12) : hours;

    std::string out;
    // True while the last date letter seen was an hour, which makes a following m mean minutes.
    bool after_hour = false;
    size_t len = sec.size();
    for (size_t i = 0; i < len; ++i) {
        char c = sec[i];
        // Tested ahead of the letter runs, where the m would be taken for a month or minutes.
        if (starts_with_nocase(sec, i, "am/pm")) {
            out += hours < 12 ? "AM" : "PM";
            after_hour = false;
            i += 4;
            continue;
        }
        if (starts_with_nocase(sec, i, "a/p")) {
            out += hours < 12 ? 'A' : 'P';
            after_hour = false;
            i += 2;
            continue;
        }
        if (c == '\\') {
            if (i + 1 < len) out += sec[++i];
            continue;
        }
        if (c == '[') {
            size_t close = sec.find(']', i + 1);
            size_t end = close == std::string_view::npos ? len : close;
            std::string inner(sec.substr(i + 1, end - i - 1));
            for (char& ch : inner) ch = ascii_lower(ch);
            // Other brackets, such as colours, match none of these and print nothing.
            if (inner == "h" || inner == "hh") { append_unsigned(out, elapsed / 3600, 1); after_hour = true; }
            else if (inner == "m" || inner == "mm") append_unsigned(out, elapsed / 60, 1);
            else if (inner == "s" || inner == "ss") append_unsigned(out, elapsed, 1);
            i = end;
            continue;
        }
        if (c == '"') {
            size_t close = sec.find('"', i + 1);
            size_t end = close == std::string_view::npos ? len : close;
            out.append(sec.substr(i + 1, end - i - 1));
            i = end;
            continue;
        }
        // Punctuation leaves after_hour alone, so the colon in h:mm does not break the link
        // between hour and minutes.
        if (!is_ascii_letter(c)) {
            out += c;
            continue;
        }
        char letter = ascii_lower(c);
        size_t run = 1;
        while (i + run < len && ascii_lower(sec[i + run]) == letter) ++run;
        switch (letter) {
        case 'd':
            if (run == 1) append_unsigned(out, date.day, 1);
            else if (run == 2) append_unsigned(out, date.day, 2);
            else out += run == 3 ? k_weekday_short[weekday] : k_weekday_long[weekday];
            break;
        case 'h':
            append_unsigned(out, (u128)shown_hour, run == 1 ? 1 : 2);
            break;
        case 'm': {
            // An m run means minutes after an hour or when the next letter is s, as in mm:ss;
            // otherwise it is the month, as in yyyy-mm-dd.
            bool as_minutes = after_hour;
            if (!as_minutes) {
                size_t k = i + run;
                while (k < len && !is_ascii_letter(sec[k])) ++k;
                as_minutes = k < len && ascii_lower(sec[k]) == 's';
            }
            if (as_minutes) append_unsigned(out, (u128)minutes, run == 1 ? 1 : 2);
            else if (run <= 2) append_unsigned(out, date.month, (int)run);
            else out += run == 3 ? k_month_short[date.month - 1] : k_month_long[date.month - 1];
            break;
        }
        case 's':
            append_unsigned(out, (u128)seconds, run == 1 ? 1 : 2);
            break;
        case 'y':
            // Adding 100 before the second remainder keeps negative years in 0 to 99: -5 gives 95.
            if (run <= 2) append_unsigned(out, (u128)(((date.year % 100) + 100) % 100), 2);
            else append_year(out, date.year, 4);
            break;
        default:
            out.append(run, c);
        }
        after_hour = letter == 'h';
        // The loop's own step covers the last letter of the run.
        i += run - 1;
    }
    return out;
}

// ---------------------------------------------------------------------------
// format_with_code

static std::string_view trim_ascii_space(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return s;
}

static bool is_general_word(std::string_view s) {
    s = trim_ascii_space(s);
    return s.size() == 7 && starts_with_nocase(s, 0, "general");
}

std::string format_with_code(const Cell& cell, std::string_view code) {
    switch (cell.kind) {
    case CellKind::Empty: return {};
    case CellKind::Bool: return cell.boolean ? "TRUE" : "FALSE";
    case CellKind::Text: {
        std::vector<std::string> sections = split_format_sections(code);
        // Text uses the fourth section alone; codes with fewer sections leave it unchanged.
        if (sections.size() >= 4 && sections[3].find('@') != std::string::npos)
            return render_text_section(sections[3], cell.text());
        return std::string(cell.text());
    }
    default: break;
    }
    double x = cell.number;
    // Infinities and NaN stop here, since the renderers below convert to integers.
    if (!std::isfinite(x)) return "#NUM!";
    std::vector<std::string> sections = split_format_sections(code);
    size_t pick = 0;
    bool minus = false;
    // With one section a negative number borrows it and needs an added minus: -5 under 0.00 gives
    // -5.00. A second section writes its own sign, so -5 under 0;(0) gives (5).
    if (x < 0) {
        if (sections.size() >= 2) pick = 1;
        else minus = true;
    } else if (x == 0 && sections.size() >= 3) {
        pick = 2;
    }
    const std::string& sec = sections[pick];
    // General text is built from the signed x and returned before the minus step, so the sign is
    // not added twice.
    if (is_general_word(sec)) return general_number_text(x);
    double v = std::fabs(x);
    std::string out = is_date_format_code(sec) ? render_date_section(sec, v) : render_number_section(sec, v);
    // An empty result stays empty rather than becoming a lone minus.
    if (minus && !out.empty()) out.insert(out.begin(), '-');
    return out;
}
