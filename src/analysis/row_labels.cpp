// row_labels.cpp: label candidates, the label choice and the unit-only test.
//
// Index:
//   white space: split_whitespace_vec, normalize_whitespace
//   unit words: tables, trim_unit_word, is_unit_word, is_unit_only_text
//   is_float_literal
//   candidates: label_word_count, next_label_candidate, collect_label_candidates
//   pick_row_label
#include "analysis/row_labels.h"

#include <algorithm>

#include "analysis/period_header.h"
#include "formula/parse/tokens.h"

// ---------------------------------------------------------------------------
// white space

static size_t utf8_char_length(std::string_view s, size_t i) {
    unsigned char b = (unsigned char)s[i];
    // The length comes from the lead byte alone. A stray continuation byte counts as one, so a
    // walk over invalid text still moves forward.
    size_t n = b < 0x80 ? 1 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
    // A character cut off at the end of the text is shortened to what is there, so callers can add
    // the result to `i` without passing the end. `i` must lie inside the text.
    return std::min(n, s.size() - i);
}

std::vector<std::string_view> split_whitespace_vec(std::string_view s) {
    // The words are views into `s`, so its bytes must outlive the result.
    std::vector<std::string_view> words;
    size_t i = 0, start = 0;
    bool in_word = false;
    while (i < s.size()) {
        size_t n = unicode_space_length(s, i);
        if (n) {
            if (in_word) words.push_back(s.substr(start, i - start));
            in_word = false;
            i += n;
            continue;
        }
        if (!in_word) start = i, in_word = true;
        // Stepping by whole characters keeps the white-space test on character starts in valid
        // UTF-8.
        i += utf8_char_length(s, i);
    }
    // A word that runs to the end of the text has no white space behind it to close it in the
    // loop.
    if (in_word) words.push_back(s.substr(start));
    return words;
}

std::string normalize_whitespace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::string_view w : split_whitespace_vec(s)) {
        // Words are not empty, so `out` is empty only before the first one and no leading blank
        // arises.
        if (!out.empty()) out.push_back(' ');
        out.append(w);
    }
    return out;
}

// ---------------------------------------------------------------------------
// unit words

static const char* const CURRENCY_CODES[26] = {"gbp", "usd", "eur", "aud", "nzd", "sgd", "hkd", "jpy", "cny",
                                               "rmb", "chf", "cad", "sek", "nok", "dkk", "krw", "twd", "inr",
                                               "idr", "thb", "myr", "php", "brl", "mxn", "zar", "pln"};
// The empty entry lets a sign stand alone, as in "$" or "us$".
static const char* const SIGN_RESTS[9] = {"", "b", "k", "m", "t", "mm", "mn", "bn", "000"};
// Unlike after a sign, "000" is not accepted directly after a code: "usd000" is no unit word,
// though "usd 000" passes as two words.
static const char* const CODE_RESTS[8] = {"", "b", "k", "m", "t", "mm", "mn", "bn"};
// Entries are lower case and in the form trim_unit_word leaves: "n.m." loses its last point and
// matches "n.m". The array bound must equal the number of words, since a spare element would be a
// null pointer that is_one_of compares as a string.
static const char* const UNIT_WORDS[41] = {
    "b",     "k",     "m",      "x",       "%",       "bp",       "mm",        "mn",        "bn",   "in",  "of",
    "na",    "nm",    "cg",     "vs",      "bps",     "000",      "n/a",       "n.a",       "n.m",  "ytd", "chg",
    "yoy",   "qoq",   "hoh",    "mom",     "seq",     "pct",      "avg",       "000s",      "unit", "units",
    "change", "growth", "million", "billion", "millions", "billions", "thousand", "thousands", "sequential"};

template <size_t N>
static bool is_one_of(std::string_view s, const char* const (&list)[N]) {
    for (const char* w : list)
        if (s == w) return true;
    return false;
}

static bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes of a currency sign ("$", "£", "¥", "€") at i, 0 when none.
static size_t currency_sign_length(std::string_view s, size_t i) {
    // is_unit_word may pass an index equal to the size, as for "usd" with its three letters. Past
    // the end, substr would throw.
    if (i >= s.size()) return 0;
    if (s[i] == '$') return 1;
    if (s.substr(i, 2) == "\xc2\xa3" || s.substr(i, 2) == "\xc2\xa5") return 2;
    if (s.substr(i, 3) == "\xe2\x82\xac") return 3;
    return 0;
}

static bool is_kept_word_char(std::string_view s, size_t i) {
    unsigned char c = (unsigned char)s[i];
    return is_ascii_alnum(c) || c == '%' || c == '/' || currency_sign_length(s, i) != 0;
}

// Drops characters that are neither ASCII letters or digits nor "$ % / £ ¥ €" from both ends.
static std::string_view trim_unit_word(std::string_view w) {
    size_t i = 0;
    while (i < w.size() && !is_kept_word_char(w, i)) i += utf8_char_length(w, i);
    w.remove_prefix(i);
    while (!w.empty()) {
        // Moves back over continuation bytes to the lead byte, so that a "€" at the end is tested,
        // and any other character dropped, as a whole.
        size_t last = w.size() - 1;
        while (last > 0 && ((unsigned char)w[last] & 0xc0) == 0x80) --last;
        if (is_kept_word_char(w, last)) break;
        w = w.substr(0, last);
    }
    return w;
}

// `w` has its ASCII letters lower-cased already.
static bool is_unit_word(std::string_view w) {
    w = trim_unit_word(w);
    // A word of punctuation alone, such as the dash in "USD - m", does not stop a caption from
    // being unit-only.
    if (w.empty()) return true;
    size_t letters = 0;
    while (letters < w.size() && w[letters] >= 'a' && w[letters] <= 'z') ++letters;
    // Up to three letters may stand before the sign. "us$m" has two, then the sign, then "m"; in
    // "a$'000" the apostrophe is dropped and "000" matches.
    if (letters < 4) {
        if (size_t sign = currency_sign_length(w, letters)) {
            std::string_view rest = w.substr(letters + sign);
            while (!rest.empty() && rest[0] == '\'') rest.remove_prefix(1);
            if (is_one_of(rest, SIGN_RESTS)) return true;
        }
    }
    for (const char* code : CURRENCY_CODES)
        if (w.substr(0, 3) == code && is_one_of(w.substr(3), CODE_RESTS)) return true;
    return is_one_of(w, UNIT_WORDS);
}

bool is_unit_only_text(std::string_view text) {
    std::string_view s = trim_unicode_space(text);
    while (!s.empty() && (s.front() == '(' || s.front() == '[')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ')' || s.back() == ']')) s.remove_suffix(1);
    // The brackets may have enclosed blanks, as in "( USD m )", so the text is trimmed again.
    s = trim_unicode_space(s);
    std::string low(s);
    bool any_alnum = false;
    for (char& c : low) {
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
        any_alnum |= is_ascii_alnum((unsigned char)c);
    }
    // This covers empty text and dashes, but also text wholly in a non-Latin script, which
    // next_label_candidate therefore passes over.
    if (!any_alnum) return true;
    for (std::string_view w : split_whitespace_vec(low))
        if (!is_unit_word(w)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// float literals

static bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
    // Only `a` is folded, so the second argument must be lower case already.
    if (a.size() != lower.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
        if (c != lower[i]) return false;
    }
    return true;
}

bool is_float_literal(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // The words are compared after the sign, so "-inf" and "+NaN" count as literals.
    std::string_view body = s.substr(i);
    if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity") || equals_ascii_nocase(body, "nan"))
        return true;
    size_t digits = 0, points = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) {
        if (s[i] == '.') {
            if (++points > 1) return false;
        } else {
            ++digits;
        }
        ++i;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        // An "e" must be followed by digits, so "1.5e" and "2e+" are not literals.
        if (exp_digits == 0) return false;
    }
    // Anything left over makes the text no literal, such as the "%" of "12%" or the comma of
    // "1,234".
    return i == s.size();
}

// ---------------------------------------------------------------------------
// candidates

uint64_t label_word_count(std::string_view normalised) {
    uint64_t count = 0, letters = 0;
    // The loop runs one step past the text so that its end closes the last word as a blank would.
    // Only the ASCII blank separates words, hence the need for normalised input: "R&D spend 5"
    // counts 2.
    for (size_t i = 0; i <= normalised.size(); ++i) {
        if (i == normalised.size() || normalised[i] == ' ') {
            count += letters >= 2;
            letters = 0;
            continue;
        }
        char c = normalised[i];
        letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return count;
}

std::optional<LabelCandidate> next_label_candidate(const std::vector<Cell>& row, uint64_t& column) {
    while (column < row.size()) {
        // The column moves on before any test, so a skipped cell is not read again and the next
        // call starts behind the yielded one. The yielded cell is therefore `column - 1`.
        const Cell& cell = row[column++];
        if (cell.kind != CellKind::Text) continue;
        std::string text = normalize_whitespace(cell.text());
        if (text.empty() || text[0] == '=' || text[0] == '#') continue;
        // Numbers stored as text, period headers such as "FY2024" and captions such as "USD m"
        // describe values or columns and do not name a row.
        if (is_float_literal(text) || parse_period_header(text) || is_unit_only_text(text)) continue;
        // Counted before the text is moved into the result.
        uint64_t words = label_word_count(text);
        return LabelCandidate{std::move(text), column - 1, words};
    }
    return std::nullopt;
}

std::vector<LabelCandidate> collect_label_candidates(const std::vector<Cell>& row) {
    std::vector<LabelCandidate> out;
    uint64_t column = 0;
    while (std::optional<LabelCandidate> c = next_label_candidate(row, column)) out.push_back(std::move(*c));
    return out;
}

// ---------------------------------------------------------------------------
// the choice

std::optional<size_t> pick_row_label_index(const std::vector<LabelCandidate>& candidates, uint64_t v, double& score) {
    // `score` is written only when a candidate is found. With no candidates, or none outside the
    // value's column, it keeps the caller's value.
    std::optional<size_t> best;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const LabelCandidate& c = candidates[k];
        if (c.column == v) continue;
        // The columns are unsigned, so the smaller is taken from the larger to avoid wrapping.
        uint64_t distance = c.column > v ? c.column - v : v - c.column;
        // "Net profit" four columns left of the value scores 1 - 0.072 + 0.05 = 0.978. The caps
        // limit the distance penalty to 0.72 and the word bonus to 0.125.
        double s = 1 - 0.018 * (double)std::min<uint64_t>(distance, 40) + 0.025 * (double)std::min<uint64_t>(c.word_count, 5);
        // With equal word counts, a label one column to the right (0.952) loses to one two columns
        // to the left (0.964) but beats one three to the left (0.946).
        if (c.column > v) s -= 0.03;
        // The size is in bytes, so a single three-byte character does not count as short.
        if (c.text.size() < 3) s -= 0.25;
        // A tie keeps the earlier candidate, which is the leftmost when the list comes from
        // collect_label_candidates.
        if (!best || s > score) {
            best = k;
            score = s;
        }
    }
    return best;
}

std::optional<RowLabel> pick_row_label(const std::vector<LabelCandidate>& candidates, uint64_t value_column) {
    double score = 0;
    std::optional<size_t> k = pick_row_label_index(candidates, value_column, score);
    if (!k) return std::nullopt;
    return RowLabel{candidates[*k].text, candidates[*k].column, score};
}
