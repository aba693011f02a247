// sheet_reference.cpp: writing and reading sheet prefixes.
#include "formula/parse/sheet_reference.h"

static bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
static bool word_character(char c) { return ascii_letter(c) || ascii_digit(c) || c == '_' || c == '.'; }

static size_t bare_word_length(std::string_view text, size_t pos) {
    if (pos >= text.size() || !(ascii_letter(text[pos]) || text[pos] == '_')) return 0;
    size_t i = pos + 1;
    while (i < text.size() && word_character(text[i])) ++i;
    return i - pos;
}

// Up to three letters then digits (A1, ABC123), R/C forms (R, C, RC, R1C1, R2, C3), TRUE,
// FALSE: unquoted, a formula reader would take these as references or values. Four letters
// or more (Sheet1) name no column of a 16,384-column sheet, so such names stay bare.
static bool reads_as_reference(std::string_view n) {
    std::string up;
    for (char c : n) up.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
    if (up == "TRUE" || up == "FALSE") return true;
    size_t i = 0;
    while (i < up.size() && ascii_letter(up[i])) ++i;
    if (i > 0 && i <= 3 && i < up.size()) {
        size_t j = i;
        while (j < up.size() && ascii_digit(up[j])) ++j;
        if (j == up.size()) return true;
    }
    i = 0;
    if (i < up.size() && up[i] == 'R') {
        ++i;
        while (i < up.size() && ascii_digit(up[i])) ++i;
    }
    if (i < up.size() && up[i] == 'C') {
        ++i;
        while (i < up.size() && ascii_digit(up[i])) ++i;
    }
    return i > 0 && i == up.size();
}

std::string sheet_reference_prefix(std::string_view name) {
    if (!name.empty() && bare_word_length(name, 0) == name.size() && !reads_as_reference(name))
        return std::string(name) + "!";
    std::string out = "'";
    for (char c : name) {
        if (c == '\'') out += '\'';
        out += c;
    }
    out += "'!";
    return out;
}

std::optional<std::string> scan_quoted_sheet_name(std::string_view text, size_t& pos) {
    std::string name;
    for (size_t i = pos + 1; i < text.size(); ++i) {
        if (text[i] != '\'') {
            name.push_back(text[i]);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '\'') {
            name.push_back('\'');
            ++i;
            continue;
        }
        pos = i + 1;
        return name;
    }
    return std::nullopt;
}

size_t bare_sheet_name_length(std::string_view text, size_t pos) {
    size_t n = bare_word_length(text, pos);
    return n && pos + n < text.size() && text[pos + n] == '!' ? n : 0;
}

// A bare prefix as the tokenizer reads one: a word of letters, digits, "_", "." and "$" that
// starts after no word byte and ends at "!"; its name is the word without "$" (rule 8).
std::string quote_sheet_prefixes(std::string_view f) {
    if (f.find('!') == std::string_view::npos) return std::string(f);
    std::string out;
    out.reserve(f.size() + 8);
    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"' || c == '\'') {
            // A string literal or a quoted name, copied whole; a doubled quote stays inside.
            size_t k = i + 1;
            while (k < f.size()) {
                if (f[k] == c && k + 1 < f.size() && f[k + 1] == c) { k += 2; continue; }
                if (f[k] == c) break;
                ++k;
            }
            size_t end = k < f.size() ? k + 1 : f.size();
            out.append(f.substr(i, end - i));
            i = end;
            continue;
        }
        bool starts_word = ascii_letter(c) || c == '_' || c == '$';
        if (!starts_word) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t k = i;
        while (k < f.size() && (word_character(f[k]) || f[k] == '$')) ++k;
        std::string_view word = f.substr(i, k - i);
        if (k < f.size() && f[k] == '!') {
            std::string name;
            for (char w : word)
                if (w != '$') name.push_back(w);
            std::string prefix = sheet_reference_prefix(name);
            if (!name.empty() && prefix[0] == '\'') {
                out += prefix;
                i = k + 1;
                continue;
            }
        }
        out.append(word);
        i = k;
    }
    return out;
}
