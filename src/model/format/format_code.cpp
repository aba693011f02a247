// format_code.cpp: the format-code interpreter.
//
// Index:
//   fixed_decimal_text     rounding without overflow
//   sections               views into a code, conditions, the section a value takes
//   text section
//   number rendering
//   date rendering         calendar tokens, elapsed brackets, AM/PM
//   format_with_code
//   format_code_colour     the [Red] or [ColorN] of the chosen section
//   format_code_fill       where the "*x" fill goes in the display text
//   format_code_blanks     where the "_x" blanks are in the display text
#include "model/format/format_code.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "model/format/date_serial.h"
#include "model/format/display_text.h"
#include "model/format/number_format.h"

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
static bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The byte length of the UTF-8 character that starts with `lead` (1 for a stray byte).
static size_t utf8_length(char lead) {
    unsigned char c = (unsigned char)lead;
    return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// The character after a "_" or "*" at i: [i + 1, end) clipped to the text.
static size_t pair_end(std::string_view s, size_t i) {
    if (i + 1 >= s.size()) return s.size();
    return std::min(s.size(), i + 1 + utf8_length(s[i + 1]));
}

static bool starts_with_nocase(std::string_view s, size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (ascii_lower(s[i + k]) != word[k]) return false;
    return true;
}

// ---------------------------------------------------------------------------
// fixed_decimal_text

static double power_of_ten(unsigned n) {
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
    double w = times_100 ? v * 100.0 : v;
    if (std::isfinite(w)) {
        double m = w * power_of_ten(decimals);
        if (std::isfinite(m) && m < 9007199254740992.0) {
            // Exact integer digits, then the point placed by counting.
            // Up to 16 digits, padded with zeros to decimals + 1 (a u8 format asks up to 255).
            uint64_t n = (uint64_t)std::round(m);
            std::string digits;
            do { digits += char('0' + n % 10); n /= 10; } while (n);
            if (digits.size() <= decimals) digits.append(decimals + 1 - digits.size(), '0');
            std::string out;
            out.reserve(digits.size() + 1);
            for (size_t i = digits.size(); i-- > 0;) {
                out += digits[i];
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
    std::string out = s.substr(0, dot) + s.substr(dot + 1, 2);
    if (decimals > 0) out += '.' + s.substr(dot + 3);
    return out;
}

// ---------------------------------------------------------------------------
// Sections
//
// A code's sections as views into it, split as split_format_sections splits
// them, without allocating (the grid asks for a colour and a fill every frame).
// A condition is a bracket of a section outside quotes:
//   condition  "[" ( "<" | "<=" | ">" | ">=" | "=" | "<>" ) number "]"
// When the first section has one, conditions choose the section: the first when
// its condition holds; else the second when it has none or its condition holds;
// else the third (the first when there is none). A minus sign is drawn only in
// the first section, and not when its condition is "< 0" or "<= 0": the other
// sections show the value without its sign, as the other programs show it.

struct CodeSections {
    std::string_view at[4];
    size_t count = 0;
};

static CodeSections code_sections(std::string_view code) {
    CodeSections s;
    bool quoted = false, escaped = false;
    size_t begin = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (escaped) { escaped = false; continue; }
        if (c == '\\') { escaped = true; continue; }
        if (c == '"') { quoted = !quoted; continue; }
        if (c == ';' && !quoted) {
            if (s.count < 4) s.at[s.count++] = code.substr(begin, i - begin);
            begin = i + 1;
        }
    }
    if (s.count < 4) s.at[s.count++] = code.substr(begin);
    return s;
}

enum : uint8_t { COND_NONE, COND_LT, COND_LE, COND_GT, COND_GE, COND_EQ, COND_NE };

struct FormatCondition {
    uint8_t op = COND_NONE;
    double limit = 0;
};

// The content of a bracket as a condition, else none.
static FormatCondition parse_condition(std::string_view inner) {
    FormatCondition c;
    size_t n = 0;
    if (inner.substr(0, 2) == "<=") c.op = COND_LE, n = 2;
    else if (inner.substr(0, 2) == ">=") c.op = COND_GE, n = 2;
    else if (inner.substr(0, 2) == "<>") c.op = COND_NE, n = 2;
    else if (inner.substr(0, 1) == "<") c.op = COND_LT, n = 1;
    else if (inner.substr(0, 1) == ">") c.op = COND_GT, n = 1;
    else if (inner.substr(0, 1) == "=") c.op = COND_EQ, n = 1;
    else return FormatCondition{};
    std::string_view num = inner.substr(n);
    while (!num.empty() && num.front() == ' ') num.remove_prefix(1);
    while (!num.empty() && num.back() == ' ') num.remove_suffix(1);
    if (!num.empty() && num.front() == '+') num.remove_prefix(1);
    auto r = std::from_chars(num.data(), num.data() + num.size(), c.limit);
    if (num.empty() || r.ec != std::errc() || r.ptr != num.data() + num.size() || !std::isfinite(c.limit))
        return FormatCondition{};
    return c;
}

static FormatCondition section_condition(std::string_view sec) {
    for (size_t i = 0; i < sec.size(); ++i) {
        char c = sec[i];
        if (c == '"') {
            size_t close = sec.find('"', i + 1);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            size_t close = sec.find(']', i + 1);
            if (close == std::string_view::npos) break;
            FormatCondition cond = parse_condition(sec.substr(i + 1, close - i - 1));
            if (cond.op != COND_NONE) return cond;
            i = close;
        }
    }
    return FormatCondition{};
}

static bool condition_holds(const FormatCondition& c, double x) {
    switch (c.op) {
    case COND_LT: return x < c.limit;
    case COND_LE: return x <= c.limit;
    case COND_GT: return x > c.limit;
    case COND_GE: return x >= c.limit;
    case COND_EQ: return x == c.limit;
    case COND_NE: return x != c.limit;
    default: return true;
    }
}

struct SectionPick {
    size_t index = 0;
    bool minus = false;  // a minus sign is due before the text
};

// The section a number or date of value x takes.
static SectionPick pick_number_section(const CodeSections& s, double x) {
    SectionPick p;
    FormatCondition c0 = section_condition(s.at[0]);
    if (c0.op == COND_NONE) {
        if (x < 0) {
            if (s.count >= 2) p.index = 1;
            else p.minus = true;
        } else if (x == 0 && s.count >= 3) {
            p.index = 2;
        }
        return p;
    }
    if (condition_holds(c0, x)) {
        bool negative_section = (c0.op == COND_LT || c0.op == COND_LE) && c0.limit == 0;
        p.minus = x < 0 && !negative_section;
        return p;
    }
    if (s.count < 2) return p;
    FormatCondition c1 = section_condition(s.at[1]);
    if (c1.op == COND_NONE || condition_holds(c1, x)) p.index = 1;
    else p.index = s.count >= 3 ? 2 : 0;
    return p;
}

// ---------------------------------------------------------------------------
// Outputs of the section walks: the text itself, its byte count, or its byte
// count with the place of every "_x" blank. Only std::string allocates.

static void blank(std::string& out, std::string_view) { out += ' '; }

struct ByteCount {
    size_t n = 0;
    void operator+=(char) { ++n; }
    void append(std::string_view t) { n += t.size(); }
};
static void blank(ByteCount& out, std::string_view) { ++out.n; }

struct BlankList {
    size_t n = 0;
    FormatBlanks* list = nullptr;
    size_t base = 0;  // added to each blank's place
    void operator+=(char) { ++n; }
    void append(std::string_view t) { n += t.size(); }
};
static void blank(BlankList& out, std::string_view glyph) {
    FormatBlanks& l = *out.list;
    if (l.count < FormatBlanks::CAPACITY && !glyph.empty() && glyph.size() <= 4) {
        FormatBlank& b = l.at[l.count++];
        b.at = uint32_t(out.base + out.n);
        b.size = uint8_t(glyph.size());
        std::copy(glyph.begin(), glyph.end(), b.glyph);
    }
    ++out.n;
}

// ---------------------------------------------------------------------------
// Text section

// The text section for `text`, its raw characters before `stop`: "_x" a blank,
// "*x" the fill (left out), as the other programs show a text under such a code.
// `Out` is std::string, ByteCount or BlankList (see append_literals).
template <class Out>
static void walk_text_section(Out& out, std::string_view sec, std::string_view text, size_t stop) {
    size_t n = std::min(sec.size(), stop);
    for (size_t i = 0; i < n; ++i) {
        char c = sec[i];
        if (c == '_' || c == '*') {
            size_t end = pair_end(sec, i);
            if (c == '_') blank(out, sec.substr(i + 1, end - i - 1));
            i = end - 1;
        } else if (c == '"') {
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
}

static std::string render_text_section(std::string_view sec, std::string_view text,
                                       size_t stop = std::string_view::npos) {
    std::string out;
    walk_text_section(out, sec, text, stop);
    return out;
}

// The section that shows a text: the fourth when it holds "@"; with fewer sections
// the last when it holds "@" (\"Name: \"@, @\" units\", ;;;@). None: the text as it is.
static std::optional<size_t> text_section_index(const CodeSections& s) {
    if (s.count >= 4) return format_section_has(s.at[3], '@') ? std::optional<size_t>(3) : std::nullopt;
    if (format_section_has(s.at[s.count - 1], '@')) return s.count - 1;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Number rendering
//
// A section is literals around one number part. The number part runs from the
// first of "#", "0", "?", ".", "," to the last placeholder and the commas right
// after it, outside quotes, brackets and escapes; inside it:
//   plain      integer placeholders [ "." fraction placeholders ]
//   scientific mantissa "E+" or "E-" exponent placeholders
//   fraction   [ integer placeholders " " ] numerator "/" denominator placeholders or digits
// A comma between integer placeholders groups thousands; each comma after the last
// integer or fraction placeholder divides by 1000. Integer placeholders give the
// least digits: "0" a zero, "?" a blank, "#" nothing.

static bool is_placeholder(char c) { return c == '#' || c == '0' || c == '?'; }

// The number part's extent in a section: [begin, end) in raw characters, or none.
struct NumberSpan {
    size_t begin = std::string_view::npos, end = 0;
};

static NumberSpan number_span(std::string_view sec) {
    NumberSpan s;
    size_t n = sec.size();
    size_t last = std::string_view::npos;
    bool after_slash = false;
    for (size_t i = 0; i < n; ++i) {
        char c = sec[i];
        if (c == '"') {
            size_t close = sec.find('"', i + 1);
            i = close == std::string_view::npos ? n : close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            size_t close = sec.find(']', i + 1);
            i = close == std::string_view::npos ? n : close;
        } else if (is_placeholder(c) || c == '.' || c == ',' || (after_slash && c >= '1' && c <= '9')) {
            if (s.begin == std::string_view::npos) s.begin = i;
            if (c != '.' && c != ',') last = i;
        } else if (c == '/' && s.begin != std::string_view::npos) {
            after_slash = true;
        }
    }
    if (s.begin == std::string_view::npos || last == std::string_view::npos) return NumberSpan{};
    s.end = last + 1;
    while (s.end < n && sec[s.end] == ',') ++s.end;
    return s;
}

// The integer digits `digits` ("0" for none) laid over the placeholders `ph`.
static std::string integer_digits(std::string digits, std::string_view ph, bool thousands) {
    if (digits == "0" && ph.find('0') == std::string_view::npos) digits.clear();
    size_t zeros = 0, width = ph.size();
    for (size_t i = 0; i < ph.size(); ++i)
        if (ph[i] == '0') { zeros = ph.size() - i; break; }
    if (digits.size() < zeros) digits.insert(0, zeros - digits.size(), '0');
    if (thousands && !digits.empty()) digits = group_thousands(digits);
    std::string out;
    size_t shown = 0;
    for (char c : digits) shown += c != ',';
    for (size_t i = shown; i < width; ++i)
        if (ph[width - 1 - i] == '?') out += ' ';
    return out + digits;
}

// The integer and fraction placeholders of a plain number part (commas dropped).
static void split_placeholders(std::string_view part, std::string& int_ph, std::string& frac_ph, bool& thousands,
                               int& scale) {
    size_t dot = part.find('.');
    std::string_view ip = part.substr(0, dot);
    size_t last_int = std::string_view::npos;
    for (size_t i = 0; i < ip.size(); ++i)
        if (is_placeholder(ip[i])) last_int = i;
    for (size_t i = 0; i < ip.size(); ++i) {
        if (is_placeholder(ip[i])) int_ph += ip[i];
        else if (ip[i] == ',') {
            if (last_int != std::string_view::npos && i > last_int) scale++;
            else if (!int_ph.empty()) thousands = true;
        }
    }
    if (dot == std::string_view::npos) return;
    for (char c : part.substr(dot + 1)) {
        if (is_placeholder(c)) frac_ph += c;
        else if (c == ',') scale++;
    }
}

static std::string plain_number(double v, std::string_view part, bool percent) {
    std::string int_ph, frac_ph;
    bool thousands = false;
    int scale = 0;
    split_placeholders(part, int_ph, frac_ph, thousands, scale);
    for (int i = 0; i < scale; ++i) v /= 1000.0;
    unsigned decimals = (unsigned)std::min<size_t>(frac_ph.size(), 10);
    std::string digits = fixed_decimal_text(v, decimals, percent);
    size_t dot = digits.find('.');
    std::string out = integer_digits(digits.substr(0, dot), int_ph, thousands);
    if (part.find('.') != std::string_view::npos) out += '.';
    if (dot != std::string::npos) out += digits.substr(dot + 1);
    return out;
}

static std::string scientific_number(double v, std::string_view part, size_t e, bool percent) {
    if (percent) v *= 100.0;
    std::string_view mant = part.substr(0, e);
    char sign = part[e + 1];
    std::string_view exp_ph = part.substr(e + 2);
    std::string int_ph, frac_ph;
    bool thousands = false;
    int scale = 0;
    split_placeholders(mant, int_ph, frac_ph, thousands, scale);
    unsigned decimals = (unsigned)std::min<size_t>(frac_ph.size(), 10);
    int step = int_ph.size() > 1 ? int(int_ph.size()) : 1;
    int exp = 0;
    // The mantissa in long double: 10^exp of the smallest subnormals is past a double.
    auto mantissa = [&](int e) { return double((long double)v / std::pow(10.0L, (long double)e)); };
    if (v > 0) {
        int mag = (int)std::floor(std::log10(v));
        exp = (int)std::floor(double(mag) / step) * step;
        // Rounding may carry the mantissa to the next power of the step.
        if (std::stod(fixed_decimal_text(mantissa(exp), decimals, false)) >= std::pow(10.0, step)) exp += step;
    }
    double m = v > 0 ? mantissa(exp) : 0;
    std::string digits = fixed_decimal_text(m, decimals, false);
    size_t dot = digits.find('.');
    std::string out = integer_digits(digits.substr(0, dot), int_ph, false);
    if (mant.find('.') != std::string_view::npos) out += '.';
    if (dot != std::string::npos) out += digits.substr(dot + 1);
    out += part[e];
    if (exp < 0) out += '-';
    else if (sign == '+') out += '+';
    std::string ed = std::to_string(exp < 0 ? -exp : exp);
    size_t width = 0;
    for (char c : exp_ph) width += is_placeholder(c);
    if (ed.size() < width) ed.insert(0, width - ed.size(), '0');
    return out + ed;
}

static std::string fraction_number(double v, std::string_view part, size_t slash) {
    std::string_view left = part.substr(0, slash), right = part.substr(slash + 1);
    // The integer placeholders end at the last blank before the numerator's.
    size_t num_begin = left.size();
    while (num_begin > 0 && is_placeholder(left[num_begin - 1])) --num_begin;
    std::string_view int_part = left.substr(0, num_begin), num_ph = left.substr(num_begin);
    std::string int_ph;
    for (char c : int_part)
        if (is_placeholder(c)) int_ph += c;
    std::string den_ph;
    int fixed_den = 0;
    for (char c : right) {
        // A written denominator, up to six digits.
        if (c >= '1' && c <= '9' && den_ph.empty()) fixed_den = fixed_den < 100000 ? fixed_den * 10 + (c - '0') : fixed_den;
        else if (c == '0' && fixed_den > 0) fixed_den = fixed_den < 100000 ? fixed_den * 10 : fixed_den;
        else if (is_placeholder(c)) den_ph += c;
    }
    double whole = int_ph.empty() ? 0 : std::floor(v);
    double frac = v - whole;
    long long num = 0, den = 1;
    if (fixed_den > 0) {
        den = fixed_den;
        num = (long long)std::llround(frac * double(den));
    } else {
        long long max_den = 1;
        for (size_t i = 0; i < std::min<size_t>(den_ph.size(), 3); ++i) max_den *= 10;
        max_den = std::max<long long>(max_den - 1, 1);
        double best = 2;
        for (long long d = 1; d <= max_den; ++d) {
            long long nn = std::llround(frac * double(d));
            double err = std::fabs(frac - double(nn) / double(d));
            if (err < best - 1e-12) best = err, num = nn, den = d;
        }
    }
    if (!int_ph.empty() && num == den) whole += 1, num = 0;
    std::string out;
    if (!int_ph.empty()) {
        std::string w = fixed_decimal_text(whole, 0, false);
        if (w == "0" && num != 0) w.clear();
        // A whole number shows its digits, 0 too, as the other programs show it.
        if (!w.empty() || num == 0) out = integer_digits(w.empty() ? "0" : w, int_ph, false);
        if (out.empty() && num == 0) out = "0";
        if (w.empty() && num != 0) out = std::string(int_ph.size(), ' ');
        out += ' ';
    }
    if (num == 0 && !int_ph.empty()) {
        // A whole number: the fraction's placeholders and its "/" in blanks (a written
        // denominator takes none).
        out.append(num_ph.size() + 1 + (fixed_den ? 0 : den_ph.size()), ' ');
        return out;
    }
    std::string ns = std::to_string(num), ds = std::to_string(den);
    if (ns.size() < num_ph.size()) ns.insert(0, num_ph.size() - ns.size(), ' ');
    if (!fixed_den && ds.size() < den_ph.size()) ds.append(den_ph.size() - ds.size(), ' ');
    return out + ns + "/" + ds;
}

// The literal part of a section between raw positions [b, e), appended to a text or
// counted (`Out` is std::string, ByteCount or BlankList).

template <class Out>
static void append_literals(Out& out, std::string_view sec, size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
        char c = sec[i];
        switch (c) {
        case '"': {
            size_t close = sec.find('"', i + 1);
            size_t end = close == std::string_view::npos ? sec.size() : close;
            out.append(sec.substr(i + 1, end - i - 1));
            i = end;
            break;
        }
        case '*': i = pair_end(sec, i) - 1; break;
        case '_': {
            size_t end = pair_end(sec, i);
            blank(out, sec.substr(i + 1, end - i - 1));
            i = end - 1;
            break;
        }
        case '[': {
            // A locale tag [$sym-lcid] keeps its symbol; colours and conditions drop.
            size_t close = sec.find(']', i + 1);
            size_t end = close == std::string_view::npos ? sec.size() : close;
            std::string_view inner = sec.substr(i + 1, end - i - 1);
            if (!inner.empty() && inner[0] == '$') out.append(inner.substr(1, inner.find('-') - 1));
            i = end;
            break;
        }
        case '\\':
            if (i + 1 < sec.size()) out += sec[++i];
            break;
        default: out += c;
        }
    }
}

// The raw end of the element of a section that starts at i: a quoted text, an
// escaped character, a "_x" or "*x" pair, a bracket or one character.
static size_t element_end(std::string_view sec, size_t i) {
    char c = sec[i];
    if (c == '"') {
        size_t close = sec.find('"', i + 1);
        return close == std::string_view::npos ? sec.size() : close + 1;
    }
    if (c == '\\' || c == '_' || c == '*') return pair_end(sec, i);
    if (c == '[') {
        size_t close = sec.find(']', i + 1);
        return close == std::string_view::npos ? sec.size() : close + 1;
    }
    return std::min(sec.size(), i + utf8_length(c));
}

// The raw place of the number part's "." in [b, e), else e.
static size_t raw_point(std::string_view sec, size_t b, size_t e) {
    for (size_t i = b; i < e; i = element_end(sec, i))
        if (sec[i] == '.') return i;
    return e;
}

// Whether the integer placeholders in [b, e) have literals between them ("000-00-0000").
static bool literals_among_digits(std::string_view sec, size_t b, size_t e) {
    for (size_t i = b; i < e; i = element_end(sec, i))
        if (!is_placeholder(sec[i]) && sec[i] != ',') return true;
    return false;
}

// The integer text `digits` (padded as its placeholders ask) spread over the
// placeholders of [b, e) from the right, the literals kept between them; digits
// beyond the placeholders go before the first one.
static void spread_digits(std::string& out, std::string_view sec, size_t b, size_t e, std::string_view digits) {
    size_t count = 0;
    for (size_t i = b; i < e; i = element_end(sec, i)) count += is_placeholder(sec[i]);
    size_t k = 0;
    for (size_t i = b; i < e; i = element_end(sec, i)) {
        if (is_placeholder(sec[i])) {
            if (k == 0 && digits.size() > count) out.append(digits.substr(0, digits.size() - count));
            size_t from_right = count - 1 - k;
            if (from_right < digits.size()) out += digits[digits.size() - 1 - from_right];
            ++k;
        } else if (sec[i] != ',') {
            append_literals(out, sec, i, element_end(sec, i));
        }
    }
}

static std::string render_number_section(std::string_view sec, double v) {
    std::string t = strip_format_literals(sec);
    bool percent = t.find('%') != std::string::npos;
    NumberSpan span = number_span(sec);
    std::string out;
    if (span.begin == std::string_view::npos) {
        append_literals(out, sec, 0, sec.size());
        return out;
    }
    append_literals(out, sec, 0, span.begin);
    std::string part = strip_format_literals(sec.substr(span.begin, span.end - span.begin));
    size_t e = std::string::npos;
    for (size_t i = 1; i + 1 < part.size(); ++i)
        if ((part[i] == 'E' || part[i] == 'e') && (part[i + 1] == '+' || part[i + 1] == '-')) { e = i; break; }
    size_t slash = part.find('/');
    // Exponents and fractions of values past their reach (a percent of the largest
    // double, fractions of 2^53 and more) fall back to plain digits.
    double scaled = percent ? v * 100 : v;
    if (e != std::string::npos && std::isfinite(scaled)) out += scientific_number(v, part, e, percent);
    else if (slash != std::string::npos && scaled < 9007199254740992.0) out += fraction_number(scaled, part, slash);
    else if (size_t point = raw_point(sec, span.begin, span.end); literals_among_digits(sec, span.begin, point)) {
        // The placeholders, the point and the scaling commas after the last placeholder.
        std::string digits;
        size_t last = part.find_last_of("#0?");
        for (size_t k = 0; k < part.size(); ++k)
            if (is_placeholder(part[k]) || part[k] == '.' || (part[k] == ',' && k > last)) digits += part[k];
        std::string number = plain_number(v, digits, percent);
        size_t dot = number.find('.');
        std::string whole = number.substr(0, dot);
        whole.erase(std::remove(whole.begin(), whole.end(), ','), whole.end());
        spread_digits(out, sec, span.begin, point, whole);
        if (dot != std::string::npos) out += number.substr(dot);
    } else out += plain_number(v, part, percent);
    append_literals(out, sec, span.end, sec.size());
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

static void append_unsigned(std::string& out, u128 v, int width) {
    char buf[48];
    int n = 0;
    do { buf[n++] = char('0' + (int)(v % 10)); v /= 10; } while (v);
    while (n < width) buf[n++] = '0';
    while (n) out += buf[--n];
}

static void append_year(std::string& out, int64_t y, int width) {
    if (y < 0) { out += '-'; y = -y; }
    append_unsigned(out, (u128)y, width);
}

// The system's long date [$-F800] and long time [$-F400] stand for the locale's own
// codes, whatever the code around them says: en-US ones, as for built-in 14.
static std::string_view system_date_code(std::string_view sec) {
    for (size_t i = 0; i + 8 <= sec.size(); ++i) {
        if (sec[i] != '[' || sec[i + 1] != '$' || sec[i + 2] != '-') continue;
        if (starts_with_nocase(sec, i + 3, "f800]")) return "dddd, mmmm d, yyyy";
        if (starts_with_nocase(sec, i + 3, "f400]")) return "h:mm:ss AM/PM";
    }
    return sec;
}

// The date or time of v under a section, its raw characters before `stop`.
static std::string render_date_section(std::string_view sec, double v, size_t stop = std::string_view::npos) {
    // Whole days of v are exact below 2^53; beyond that no calendar applies.
    if (!(v < k_max_serial_day)) return general_number_text(v);
    int64_t n = (int64_t)std::floor(v);
    CivilDate date = n < 1 ? CivilDate{1900, 1, 1} : serial_civil_date(n);
    uint32_t weekday = serial_weekday(n);
    std::string lower = strip_format_literals(sec);
    for (char& c : lower) c = ascii_lower(c);
    // Decimals of a second: the "0"s after "s." (at most three), the time rounded to them.
    int sub_digits = 0;
    for (size_t k = lower.find("s."); k != std::string::npos && sub_digits == 0; k = lower.find("s.", k + 1))
        while (sub_digits < 3 && k + 2 + sub_digits < lower.size() && lower[k + 2 + sub_digits] == '0') ++sub_digits;
    const int64_t sub_scale = sub_digits == 0 ? 1 : sub_digits == 1 ? 10 : sub_digits == 2 ? 100 : 1000;
    int64_t ticks = (int64_t)std::round(std::fabs(v - std::trunc(v)) * 86400.0 * double(sub_scale));
    int64_t secs = ticks / sub_scale, sub_second = ticks % sub_scale;
    int64_t hours = (secs / 3600) % 24, minutes = (secs / 60) % 60, seconds = secs % 60;
    u128 elapsed = (u128)n * 86400u + (u128)secs;

    bool twelve_hour = lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos;
    int64_t shown_hour = twelve_hour ? (hours % 12 == 0 ? 12 : hours % 12) : hours;

    std::string out;
    bool after_hour = false;
    size_t len = sec.size();
    for (size_t i = 0; i < len && i < stop; ++i) {
        char c = sec[i];
        if (c == '_' || c == '*') {
            if (c == '_') out += ' ';
            i = pair_end(sec, i) - 1;
            continue;
        }
        if (starts_with_nocase(sec, i, "am/pm")) {
            out += hours < 12 ? "AM" : "PM";
            after_hour = false;
            i += 4;
            continue;
        }
        if (starts_with_nocase(sec, i, "a/p")) {
            // In the code's own case: "a/p" gives "a" or "p".
            bool small = sec[i] == 'a';
            out += hours < 12 ? (small ? 'a' : 'A') : (small ? 'p' : 'P');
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
            if (inner == "h" || inner == "hh") { append_unsigned(out, elapsed / 3600, 1); after_hour = true; }
            else if (inner == "m" || inner == "mm") append_unsigned(out, elapsed / 60, 1);
            else if (inner == "s" || inner == "ss") {
                append_unsigned(out, elapsed, 1);
                if (sub_digits > 0 && end + 2 < len && sec[end + 1] == '.' && sec[end + 2] == '0') {
                    out += '.';
                    append_unsigned(out, (u128)sub_second, sub_digits);
                    end += 1 + size_t(sub_digits);
                }
            }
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
            bool as_minutes = after_hour;
            if (!as_minutes) {
                size_t k = i + run;
                while (k < len && !is_ascii_letter(sec[k])) ++k;
                as_minutes = k < len && ascii_lower(sec[k]) == 's';
            }
            if (as_minutes) append_unsigned(out, (u128)minutes, run == 1 ? 1 : 2);
            else if (run <= 2) append_unsigned(out, date.month, (int)run);
            else if (run == 5) out += k_month_long[date.month - 1][0];  // its first letter
            else out += run == 3 ? k_month_short[date.month - 1] : k_month_long[date.month - 1];
            break;
        }
        case 's':
            append_unsigned(out, (u128)seconds, run == 1 ? 1 : 2);
            if (sub_digits > 0 && i + run + 1 < len && sec[i + run] == '.' && sec[i + run + 1] == '0') {
                out += '.';
                size_t zeros = 0;
                while (i + run + 1 + zeros < len && sec[i + run + 1 + zeros] == '0') ++zeros;
                append_unsigned(out, (u128)sub_second, sub_digits);
                if (zeros > size_t(sub_digits)) out.append(zeros - size_t(sub_digits), '0');
                run += 1 + zeros;
            }
            break;
        case 'y':
            if (run <= 2) append_unsigned(out, (u128)(((date.year % 100) + 100) % 100), 2);
            else append_year(out, date.year, 4);
            break;
        default:
            out.append(run, c);
        }
        after_hour = letter == 'h';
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

// Whether a number shows as General under the section it took: the word General,
// or a text section (\"Name: \"@ alone, or the last of fewer than four).
static bool number_as_general(const CodeSections& s, const SectionPick& pick) {
    std::string_view sec = s.at[pick.index];
    return is_general_word(sec) || (s.count < 4 && pick.index + 1 == s.count && format_section_has(sec, '@'));
}

std::string format_with_code(const Cell& cell, std::string_view code) {
    switch (cell.kind) {
    case CellKind::Empty: return {};
    case CellKind::Bool: return cell.boolean ? "TRUE" : "FALSE";
    case CellKind::Text: {
        CodeSections sections = code_sections(code);
        if (std::optional<size_t> t = text_section_index(sections))
            return render_text_section(sections.at[*t], cell.text());
        return std::string(cell.text());
    }
    default: break;
    }
    double x = cell.number;
    if (!std::isfinite(x)) return "#NUM!";
    CodeSections sections = code_sections(code);
    SectionPick pick = pick_number_section(sections, x);
    std::string_view sec = sections.at[pick.index];
    if (number_as_general(sections, pick)) return general_number_text(x);
    double v = std::fabs(x);
    std::string out = is_date_format_code(sec) ? render_date_section(system_date_code(sec), v)
                                               : render_number_section(sec, v);
    if (pick.minus && !out.empty()) out.insert(out.begin(), '-');
    return out;
}

// ---------------------------------------------------------------------------
// format_code_colour

// The workbook palette's default 56 colours, [Color1] to [Color56].
static const uint32_t k_palette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000,
    0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF,
    0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000,
    0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696, 0x003366, 0x339966,
    0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

static std::optional<Rgba> colour_word(std::string_view inner) {
    static const struct { const char* name; uint32_t rgb; } names[] = {
        {"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0xFF0000},   {"green", 0x00FF00},
        {"blue", 0x0000FF},  {"yellow", 0xFFFF00}, {"magenta", 0xFF00FF}, {"cyan", 0x00FFFF}};
    std::string lower(inner);
    for (char& c : lower) c = ascii_lower(c);
    uint32_t v = 0;
    bool found = false;
    for (const auto& n : names)
        if (lower == n.name) v = n.rgb, found = true;
    if (!found && lower.size() > 5 && lower.compare(0, 5, "color") == 0) {
        unsigned k = 0;
        auto r = std::from_chars(lower.data() + 5, lower.data() + lower.size(), k);
        if (r.ec == std::errc() && r.ptr == lower.data() + lower.size() && k >= 1 && k <= 56)
            v = k_palette[k - 1], found = true;
    }
    if (!found) return std::nullopt;
    return Rgba{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
}

std::optional<Rgba> format_code_colour(const Cell& cell, std::string_view code) {
    if (code.find('[') == std::string_view::npos) return std::nullopt;
    CodeSections sections = code_sections(code);
    size_t pick = 0;
    if (cell.kind == CellKind::Text) {
        std::optional<size_t> t = text_section_index(sections);
        if (!t) return std::nullopt;
        pick = *t;
    } else if (cell.kind == CellKind::Number || cell.kind == CellKind::DateTime) {
        pick = pick_number_section(sections, cell.number).index;
    } else {
        return std::nullopt;
    }
    std::string_view sec = sections.at[pick];
    for (size_t i = 0; i < sec.size(); ++i) {
        char c = sec[i];
        if (c == '"') {
            size_t close = sec.find('"', i + 1);
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\') {
            ++i;
        } else if (c == '[') {
            size_t close = sec.find(']', i + 1);
            if (close == std::string_view::npos) break;
            if (std::optional<Rgba> rgba = colour_word(sec.substr(i + 1, close - i - 1))) return rgba;
            i = close;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// format_code_fill

// The first "*" of a section outside quotes, escapes and brackets, else npos.
static size_t fill_position(std::string_view sec) {
    for (size_t i = 0; i < sec.size(); ++i) {
        char c = sec[i];
        if (c == '"') {
            size_t close = sec.find('"', i + 1);
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close;
        } else if (c == '\\' || c == '_') {
            i = pair_end(sec, i) - 1;
        } else if (c == '[') {
            size_t close = sec.find(']', i + 1);
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close;
        } else if (c == '*') {
            return i + 1 < sec.size() ? i : std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

std::optional<FormatFill> format_code_fill(const Cell& cell, std::string_view code, std::string_view text) {
    if (code.find('*') == std::string_view::npos) return std::nullopt;
    CodeSections sections = code_sections(code);
    std::string_view sec;
    bool minus = false;
    double v = 0;
    if (cell.kind == CellKind::Text) {
        std::optional<size_t> t = text_section_index(sections);
        if (!t) return std::nullopt;
        sec = sections.at[*t];
    } else if ((cell.kind == CellKind::Number || cell.kind == CellKind::DateTime) && std::isfinite(cell.number)) {
        SectionPick pick = pick_number_section(sections, cell.number);
        sec = sections.at[pick.index];
        minus = pick.minus;
        v = std::fabs(cell.number);
        if (number_as_general(sections, pick)) return std::nullopt;
    } else {
        return std::nullopt;
    }
    size_t f = fill_position(sec);
    if (f == std::string_view::npos) return std::nullopt;
    size_t glyph_end = pair_end(sec, f);
    FormatFill fill;
    fill.size = uint8_t(glyph_end - f - 1);
    std::copy(sec.begin() + f + 1, sec.begin() + glyph_end, fill.glyph);
    size_t at = 0;
    if (cell.kind == CellKind::Text) {
        ByteCount n;
        walk_text_section(n, sec, cell.text(), f);
        at = n.n;
    } else if (is_date_format_code(sec)) {
        at = render_date_section(sec, v, f).size() + minus;
    } else {
        NumberSpan span = number_span(sec);
        ByteCount n;
        if (span.begin == std::string_view::npos || f < span.begin) {
            append_literals(n, sec, 0, f);
            at = n.n + minus;
        } else if (f >= span.end) {
            append_literals(n, sec, glyph_end, sec.size());
            if (n.n > text.size()) return std::nullopt;
            at = text.size() - n.n;
        } else {
            return std::nullopt;  // inside the number: no place to repeat it
        }
    }
    if (at > text.size()) return std::nullopt;
    fill.at = uint32_t(at);
    return fill;
}

// ---------------------------------------------------------------------------
// format_code_blanks

void format_code_blanks(const Cell& cell, std::string_view code, std::string_view text, FormatBlanks& out) {
    out.count = 0;
    if (code.find('_') == std::string_view::npos) return;
    CodeSections sections = code_sections(code);
    if (cell.kind == CellKind::Text) {
        std::optional<size_t> t = text_section_index(sections);
        if (!t) return;
        BlankList l;
        l.list = &out;
        walk_text_section(l, sections.at[*t], cell.text(), std::string_view::npos);
    } else if ((cell.kind == CellKind::Number || cell.kind == CellKind::DateTime) && std::isfinite(cell.number)) {
        SectionPick pick = pick_number_section(sections, cell.number);
        std::string_view sec = sections.at[pick.index];
        if (number_as_general(sections, pick) || is_date_format_code(sec)) return;
        NumberSpan span = number_span(sec);
        BlankList l;
        l.list = &out;
        l.base = pick.minus;
        if (span.begin == std::string_view::npos) {
            append_literals(l, sec, 0, sec.size());
        } else {
            append_literals(l, sec, 0, span.begin);
            // The literals after the number, counted back from the text's end.
            ByteCount tail;
            append_literals(tail, sec, span.end, sec.size());
            if (tail.n > text.size()) return void(out.count = 0);
            BlankList rest;
            rest.list = &out;
            rest.base = text.size() - tail.n;
            append_literals(rest, sec, span.end, sec.size());
        }
    }
    // Only places that hold the blank's space in this very text.
    uint8_t kept = 0;
    for (uint8_t i = 0; i < out.count; ++i)
        if (out.at[i].at < text.size() && text[out.at[i].at] == ' ') out.at[kept++] = out.at[i];
    out.count = kept;
}
