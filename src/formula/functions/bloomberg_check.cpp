// bloomberg_check.cpp: BDP, BDH and BQL formulas read as text.
//
// Index:
//   trimming
//   parse_bloomberg_call, unquote_argument
//   parse_bdh_periodicity
//   check_bloomberg_formula
//   check_sheet_bloomberg_formulas
#include "formula/functions/bloomberg_check.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "formula/parse/tokens.h"
#include "model/sheet.h"

// ---------------------------------------------------------------------------
// trimming

static std::string_view trim(std::string_view s) { return trim_unicode_space(s); }

// Advances by the byte length of each leading space, so multi-byte spaces are skipped whole; a
// length of 0 ends the loop.
static std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (size_t n = unicode_space_length(s, i)) i += n;
    return s.substr(i);
}

// Changes only a to z and returns other bytes unchanged, independent of the locale.
static char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

// ---------------------------------------------------------------------------
// parse_bloomberg_call, unquote_argument

std::optional<std::vector<std::string>> parse_bloomberg_call(std::string_view text, std::string_view name) {
    // The checks peel the text from the left: "=", optional prefix, name, "(". Each failure
    // returns none, which callers read as "not this call" rather than as a problem.
    std::string_view rest = trim(text);
    if (rest.empty() || rest[0] != '=') return std::nullopt;
    rest = trim_start(rest.substr(1));
    if (rest.substr(0, 5) == "_xll." || rest.substr(0, 5) == "_XLL.") rest.remove_prefix(5);
    // The loop below reads three characters from both views, so both lengths are checked first.
    if (rest.size() < 3 || name.size() != 3) return std::nullopt;
    for (size_t i = 0; i < 3; i++) {
        // A byte of a multi-byte character is never one of the name's letters.
        if ((unsigned char)rest[i] >= 0x80 || ascii_upper(rest[i]) != ascii_upper(name[i])) return std::nullopt;
    }
    // Only spaces may stand between the name and "(", so a longer name such as BDPX fails on the
    // next line.
    rest = trim_start(rest.substr(3));
    if (rest.empty() || rest[0] != '(') return std::nullopt;
    rest = trim(rest.substr(1));
    if (rest.empty() || rest.back() != ')') return std::nullopt;
    // The call's own closing parenthesis is dropped here, so it never reaches the depth count
    // below.
    std::string_view inside = rest.substr(0, rest.size() - 1);

    std::vector<std::string> args;
    std::string current;
    bool in_string = false;
    uint64_t depth = 0;
    for (char c : inside) {
        // A doubled quote inside a literal toggles twice and leaves the state as it was, so commas
        // after it still count as quoted.
        if (c == '"') {
            in_string = !in_string;
        } else if (!in_string && c == '(') {
            depth++;
        } else if (!in_string && c == ')') {
            // depth is unsigned; without the guard an unmatched ")" would wrap it to a huge value
            // and no later comma would split.
            if (depth > 0) depth--;
        } else if (!in_string && c == ',' && depth == 0) {
            args.emplace_back(trim(current));
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    // The last argument has no comma after it, so it is added here. "=BDP(a,)" therefore gives two
    // arguments, the second empty.
    args.emplace_back(trim(current));
    // Empty parentheses also produce one empty piece, which stands for no arguments at all;
    // "=BDP(,)" keeps its two empty ones.
    if (args.size() == 1 && args[0].empty()) args.clear();
    return args;
}

std::string unquote_argument(std::string_view text) {
    std::string_view t = trim(text);
    // The length test matters for a lone quote character, which is both front and back and would
    // make the size - 2 below wrap.
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::string(t);
    std::string out;
    std::string_view inside = t.substr(1, t.size() - 2);
    for (size_t i = 0; i < inside.size(); i++) {
        out.push_back(inside[i]);
        // Skips the second quote of a pair, so a""b becomes a"b.
        if (inside[i] == '"' && i + 1 < inside.size() && inside[i + 1] == '"') i++;
    }
    return out;
}

// ---------------------------------------------------------------------------
// parse_bdh_periodicity

std::optional<std::string> parse_bdh_periodicity(std::string_view text) {
    static const struct {
        const char* input;
        const char* word;
    } WORDS[] = {
        {"D", "DAILY"},        {"DAILY", "DAILY"},
        {"W", "WEEKLY"},       {"WEEKLY", "WEEKLY"},
        {"M", "MONTHLY"},      {"MONTHLY", "MONTHLY"},
        {"Q", "QUARTERLY"},    {"QUARTERLY", "QUARTERLY"},
        {"S", "SEMI_ANNUALLY"}, {"SEMI", "SEMI_ANNUALLY"}, {"SEMI_ANNUALLY", "SEMI_ANNUALLY"},
        {"Y", "YEARLY"},       {"A", "YEARLY"},      {"YEARLY", "YEARLY"}, {"ANNUAL", "YEARLY"},
    };
    std::string_view t = trim(text);
    // Blank input gives an engaged optional holding an empty text, so a caller testing for none
    // accepts it.
    if (t.empty()) return std::string();
    std::string upper(t);
    for (char& c : upper) c = ascii_upper(c);
    for (const auto& w : WORDS)
        if (upper == w.input) return std::string(w.word);
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// check_bloomberg_formula

// A decimal float as written in a formula argument: sign, digits, point, exponent;
// inf, infinity and nan in any case.
static std::optional<double> read_decimal(std::string_view t) {
    // The copy serves two needs: lower case for matching "e", "inf" and "nan", and the terminating
    // null that strtod requires and a string_view doesn't promise.
    std::string lower(t);
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    std::string_view body = lower;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (body == "inf" || body == "infinity" || body == "nan") return std::strtod(lower.c_str(), nullptr);
    // The grammar is checked by hand because strtod alone would also take hexadecimal and ignore
    // trailing text. digits counts both sides of the point, so "5." and ".5" pass while "."
    // doesn't.
    size_t i = 0, digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') i++, digits++;
    if (i < body.size() && body[i] == '.') {
        i++;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') i++, digits++;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && body[i] == 'e') {
        size_t j = i + 1;
        if (j < body.size() && (body[j] == '+' || body[j] == '-')) j++;
        size_t exp_digits = 0;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') j++, exp_digits++;
        if (exp_digits == 0) return std::nullopt;
        i = j;
    }
    // Leftover characters mean the argument isn't a plain number, for example 5+A1.
    if (i != body.size()) return std::nullopt;
    return std::strtod(lower.c_str(), nullptr);
}

// The shortest decimal that reads back as x, without an exponent: -5, -2.5, 0.0001.
static std::string plain_decimal(double x) {
    // Fixed notation of a double can run to over 300 characters, for very large and very small
    // values alike; 400 leaves room. to_chars writes no terminating null, so the text ends at
    // r.ptr.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// Tells arguments whose text is known here from cell references and nested calls, whose values
// aren't; the checks below mostly skip the latter.
static bool is_literal(const std::string& arg) { return !arg.empty() && arg[0] == '"'; }

std::optional<std::vector<std::string>> check_bloomberg_formula(std::string_view text) {
    std::string name = "BDP";
    size_t least = 2, most = 2;
    // BDP is tried first with the limits set above; only when that fails are the name and limits
    // switched to BDH.
    std::optional<std::vector<std::string>> parsed = parse_bloomberg_call(text, "BDP");
    if (!parsed) {
        parsed = parse_bloomberg_call(text, "BDH");
        if (!parsed) return std::nullopt;
        name = "BDH";
        least = 4;
        most = 5;
    }
    const std::vector<std::string>& args = *parsed;
    std::vector<std::string> problems;
    size_t n = args.size();
    // Returning here is what makes the later indexing valid: args[0] and args[1] exist for both
    // names, args[2] and args[3] for BDH.
    if (n < least) {
        problems.push_back(name + " needs at least " + std::to_string(least) + " arguments, found " + std::to_string(n) +
                           " — evaluates to #VALUE!");
        return problems;
    }
    // Extra arguments don't stop the checks; a BDP with 4 arguments reports 2 extra and goes on.
    if (n > most)
        problems.push_back(name + " takes at most " + std::to_string(most) + " arguments; the extra " +
                           std::to_string(n - most) + " are ignored");
    if (is_literal(args[0]) && trim(unquote_argument(args[0])).empty())
        problems.push_back("security is empty — evaluates to #VALUE!");
    if (is_literal(args[1])) {
        // Trimmed before the search, so only a space inside the field is reported, not one around
        // it.
        std::string field(trim(unquote_argument(args[1])));
        if (field.empty())
            problems.push_back("field is empty — evaluates to #VALUE!");
        else if (field.find(' ') != std::string::npos)
            problems.push_back("field '" + field + "' contains a space — use the mnemonic (e.g. PX_LAST)");
    }
    if (name == "BDH") {
        // An entry stays unset unless its date is a literal with exactly eight digits, which keeps
        // the order check below from comparing anything else.
        std::optional<uint64_t> dates[2];
        const char* labels[2] = {"start", "end"};
        for (int k = 0; k < 2; k++) {
            const std::string& arg = args[2 + k];
            if (is_literal(arg)) {
                std::string value = unquote_argument(arg), digits;
                // Separators are dropped, so "2024-01-15" becomes 20240115, while "2024-1-5"
                // leaves only six digits and is reported.
                for (char c : value)
                    if (c >= '0' && c <= '9') digits.push_back(c);
                if (digits.size() == 8)
                    dates[k] = std::strtoull(digits.c_str(), nullptr, 10);
                else
                    problems.push_back(std::string(labels[k]) + " date '" + value + "' doesn't spell YYYYMMDD");
            } else if (std::optional<double> number = read_decimal(trim(arg))) {
                // An unquoted number is taken as a date serial: 45000 passes, 0 and -5 are
                // reported. Other unquoted text, such as a cell reference, isn't judged.
                if (*number <= 0)
                    problems.push_back(std::string(labels[k]) + " date " + plain_decimal(*number) +
                                       " isn't a valid date serial");
            }
        }
        // With year first and day last, comparing as integers follows calendar order: 20240201 is
        // greater than 20240131.
        if (dates[0] && dates[1] && *dates[0] > *dates[1]) problems.push_back("start date is after end date");
        // The periodicity is optional, so its presence is checked before args[4] is read.
        if (n >= 5 && is_literal(args[4])) {
            std::string value = unquote_argument(args[4]);
            if (!parse_bdh_periodicity(value))
                problems.push_back("unknown periodicity '" + value + "' (use D, W, M, Q, S or Y) — evaluates to #VALUE!");
        }
    }
    return problems;
}

// ---------------------------------------------------------------------------
// check_sheet_bloomberg_formulas

SheetBloombergCheck check_sheet_bloomberg_formulas(const Sheet& sheet) {
    SheetBloombergCheck out;
    for (const auto& [key, formula] : sheet.formulas) {
        if (!formula) continue;
        std::optional<std::vector<std::string>> problems = check_bloomberg_formula(*formula);
        if (!problems) continue;
        // Counts each BDP or BDH call, including those whose problem list is empty.
        out.formulas++;
        for (std::string& p : *problems) out.problems.emplace_back(key, std::move(p));
    }
    // Makes the report independent of the order in which the formulas are visited. Problems of one
    // cell end up in text order, not in the order the checks found them.
    std::stable_sort(out.problems.begin(), out.problems.end(), [](const auto& a, const auto& b) {
        if (a.first.row != b.first.row) return a.first.row < b.first.row;
        if (a.first.col != b.first.col) return a.first.col < b.first.col;
        return a.second < b.second;
    });
    return out;
}
