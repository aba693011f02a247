// number_format.cpp: reading format codes into NumberFormats and back.
//
// Index:
//   split_format_sections
//   strip_format_literals
//   count_decimals, group_thousands
//   is_date_format_code
//   classify_format_code
//   number_format_code
#include "model/format/number_format.h"

#include <algorithm>

#include "model/intern_string.h"

static char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

static std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

static bool has_any(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

// ---------------------------------------------------------------------------
// split_format_sections

std::vector<std::string> split_format_sections(std::string_view code) {
    std::vector<std::string> sections;
    std::string cur;
    bool quoted = false, escaped = false;
    for (char c : code) {
        if (escaped) { cur += c; escaped = false; continue; }
        if (c == '\\') { cur += c; escaped = true; continue; }
        if (c == '"') { cur += c; quoted = !quoted; continue; }
        if (c == ';' && !quoted) { sections.push_back(std::move(cur)); cur.clear(); continue; }
        cur += c;
    }
    sections.push_back(std::move(cur));
    return sections;
}

// ---------------------------------------------------------------------------
// strip_format_literals

// An elapsed-time bracket's inside: h, hh, m, mm, s or ss in either case.
static bool is_elapsed_bracket(std::string_view inner) {
    if (inner.empty() || inner.size() > 2) return false;
    char first = char(inner[0] | 0x20);
    if (first != 'h' && first != 'm' && first != 's') return false;
    for (char k : inner)
        if (char(k | 0x20) != first) return false;
    return true;
}

// Calls keep(c) for each character of `code` outside quotes, escapes, blanks, fills and
// brackets, and for the letters of an elapsed-time bracket ([h], [mm], [ss]) in lower case;
// stops at the first call that answers true and says whether one did. Allocates nothing.
template <class Keep>
static bool visit_format_characters(std::string_view code, Keep keep) {
    bool quoted = false;
    size_t n = code.size();
    for (size_t i = 0; i < n; ++i) {
        char c = code[i];
        if (c == '"') { quoted = !quoted; continue; }
        if (c == '\\') { ++i; continue; }
        if (quoted) continue;
        if (c == '_' || c == '*') { ++i; continue; }
        if (c == '[') {
            size_t close = code.find(']', i + 1);
            size_t end = close == std::string_view::npos ? n : close;
            std::string_view inner = code.substr(i + 1, end - i - 1);
            if (is_elapsed_bracket(inner))
                for (char k : inner)
                    if (keep(char(k | 0x20))) return true;
            i = end;  // the loop steps past "]"
            continue;
        }
        if (keep(c)) return true;
    }
    return false;
}

std::string strip_format_literals(std::string_view code) {
    std::string out;
    out.reserve(code.size());
    visit_format_characters(code, [&](char c) {
        out += c;
        return false;
    });
    return out;
}

// ---------------------------------------------------------------------------
// count_decimals, group_thousands

uint8_t count_decimals(std::string_view text) {
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) return 0;
    unsigned count = 0;
    for (size_t i = dot + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c != '#' && c != '0' && c != '?') break;
        ++count;
    }
    return (uint8_t)(count > 10 ? 10 : count);
}

std::string group_thousands(std::string_view text) {
    size_t dot = text.find('.');
    std::string_view int_part = text.substr(0, dot);
    std::string out;
    out.reserve(text.size() + int_part.size() / 3 + 1);
    for (size_t i = 0; i < int_part.size(); ++i) {
        if (i > 0 && (int_part.size() - i) % 3 == 0) out += ',';
        out += int_part[i];
    }
    if (dot != std::string_view::npos && dot + 1 < text.size()) {
        out += '.';
        out += text.substr(dot + 1);
    }
    return out;
}

// ---------------------------------------------------------------------------
// is_date_format_code

// The characters strip_format_literals keeps, read in place: the grid asks this
// of every visible cell with a fill or blank on every frame, so it allocates nothing.
bool is_date_format_code(std::string_view code) {
    bool month = false, digits = false;
    bool date_letter = visit_format_characters(code, [&](char c) {
        c = ascii_lower(c);
        if (c == 'd' || c == 'h' || c == 's' || c == 'y') return true;
        month |= c == 'm';
        digits |= c == '#' || c == '0' || c == '?';
        return false;
    });
    return date_letter || (month && !digits);
}

// ---------------------------------------------------------------------------
// classify_format_code

static std::string_view trim_ascii_space(std::string_view s) {
    auto sp = [](char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); };
    while (!s.empty() && sp(s.front())) s.remove_prefix(1);
    while (!s.empty() && sp(s.back())) s.remove_suffix(1);
    return s;
}

// The literal text of a section: quoted text and escaped characters, brackets dropped.
static std::string literal_text(std::string_view sec) {
    std::string out;
    for (size_t i = 0; i < sec.size(); ++i) {
        char c = sec[i];
        if (c == '"') {
            size_t close = sec.find('"', i + 1);
            size_t end = close == std::string_view::npos ? sec.size() : close;
            out.append(sec.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '\\') {
            if (i + 1 < sec.size()) out += sec[++i];
        } else if (c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            size_t close = sec.find(']', i + 1);
            i = close == std::string_view::npos ? sec.size() : close;
        } else {
            out += c;
        }
    }
    return out;
}

// Whether a section names a colour in brackets ([Red] ... or [ColorN]) or, with
// `conditions`, holds a condition ([>100], [<=-5] ...).
static bool names_colour(std::string_view sec, bool conditions = false) {
    static const char* const words[] = {"black", "white", "red", "green", "blue", "yellow", "magenta", "cyan"};
    for (size_t i = 0; i < sec.size(); ++i) {
        if (sec[i] == '"') {
            size_t close = sec.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (sec[i] == '\\') {
            ++i;
        } else if (sec[i] == '[') {
            size_t close = sec.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            std::string inner = ascii_lower(sec.substr(i + 1, close - i - 1));
            if (conditions && !inner.empty() && (inner[0] == '<' || inner[0] == '>' || inner[0] == '=')) return true;
            for (const char* w : words)
                if (inner == w) return true;
            if (inner.size() > 5 && inner.compare(0, 5, "color") == 0) return true;
            i = close;
        }
    }
    return false;
}

// Whether a section holds the character `mark` outside quotes, brackets and the pairs
// "\x", "_x" and "*x" (mark may be the pair's own first character: '*' for a fill, '_' for
// a blank as wide as x, which lines the digits of the sections up: "#,##0_);(#,##0)").
bool format_section_has(std::string_view sec, char mark) {
    for (size_t i = 0; i < sec.size(); ++i) {
        char c = sec[i];
        if (c == '"') {
            size_t close = sec.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '[') {
            size_t close = sec.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == mark) {
            return true;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        }
    }
    return false;
}

NumberFormat classify_format_code(std::string_view code, std::vector<std::string>& custom_codes) {
    std::vector<std::string> sections = split_format_sections(code);
    auto section = [&](size_t i) -> std::string_view { return i < sections.size() ? std::string_view(sections[i]) : std::string_view(); };
    std::string_view s0 = section(0);
    std::string stripped0 = strip_format_literals(s0);
    std::string t(trim_ascii_space(ascii_lower(stripped0)));
    auto custom = [&] { return NumberFormat::custom(intern_string(custom_codes, code)); };

    if (t == "general") return NumberFormat::general();
    bool placeholders = has_any(t, "#0?");
    if (!placeholders) {
        // "@" alone; a text section with literals ("Name: "@, @" units") is drawn as written.
        if (sections.size() == 1 && trim_ascii_space(s0) == "@") return NumberFormat::text();
        if (t.find('@') != std::string::npos) return custom();
        if (has_any(t, "hs:ydm")) return custom();
        // Sections of literals only ("-";"-", or ;;;@ that hides numbers) keep their code.
        if (sections.size() > 1) return custom();
        return NumberFormat::general();
    }
    uint8_t decimals = count_decimals(t);
    bool thousands = t.substr(0, t.find('.')).find(',') != std::string::npos;
    bool percent = t.find('%') != std::string::npos;
    // Parentheses as written or escaped (\(#,##0\), as LibreOffice saves them).
    bool parens = strip_format_literals(section(1)).find('(') != std::string::npos ||
                  section(1).find("\\(") != std::string_view::npos;
    std::string stripped2 = strip_format_literals(section(2));
    // A zero section of a dash alone, quoted or not, is the dash; any other literal
    // zero section ("n/a", "zero") keeps its code.
    std::string zero_text = literal_text(section(2));
    bool zero_dash = stripped2.find('-') != std::string::npos && !has_any(stripped2, "#0?");
    if (!has_any(stripped2, "#0?") && trim_ascii_space(zero_text) == "-") zero_dash = true;
    else if (sections.size() >= 3 && !has_any(stripped2, "#0?")) return custom();

    bool plain = s0.find('"') == std::string_view::npos && s0.find('\\') == std::string_view::npos &&
                 s0.find("[$") == std::string_view::npos;
    for (char c : stripped0)
        if (!(c == ' ' || c == '#' || c == '%' || c == ',' || c == '-' || c == '.' || c == '0' || c == '?')) plain = false;
    // Colours are drawn, conditions choose the section, a fill is repeated, trailing
    // commas scale: all need the code.
    for (size_t i = 0; i < sections.size() && i < 3; ++i)
        if (names_colour(sections[i], i == 0) || format_section_has(sections[i], '*') || format_section_has(sections[i], '_')) plain = false;
    // Leading zeros ("00000") and literals between the digits ("000-00-0000") are drawn.
    std::string_view whole = std::string_view(t).substr(0, t.find('.'));
    if (std::count(whole.begin(), whole.end(), '0') > 1) plain = false;
    size_t first = t.find_first_of("#0?");
    if (first != std::string::npos && t.find('-', first) != std::string::npos) plain = false;
    // A text section other than a bare "@" is drawn as written.
    if (sections.size() >= 4 && trim_ascii_space(sections[3]) != "@") plain = false;
    size_t last = t.find_last_of("#0?");
    if (last != std::string::npos && t.find(',', last) != std::string::npos) plain = false;
    size_t dot = t.find('.');
    if (dot != std::string::npos && dot > 0 && t[dot - 1] == ',') plain = false;
    if (!plain) return custom();
    return NumberFormat::number(thousands, percent, parens, zero_dash, decimals);
}

// ---------------------------------------------------------------------------
// number_format_code

std::string number_format_code(const NumberFormat& f) {
    std::string base = f.thousands ? "#,##0" : "0";
    if (f.decimals > 0) {
        base += '.';
        base.append(f.decimals, '0');
    }
    std::string c = f.percent ? base + "%" : base;
    if (f.zero_dash) return c + ";" + (f.negative_parens ? "(" + c + ")" : "-" + c) + ";\"-\"";
    if (f.negative_parens) return c + ";(" + c + ")";
    return c;
}
