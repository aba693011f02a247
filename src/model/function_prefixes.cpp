// function_prefixes.cpp: the "_xlfn." style prefixes files put before newer function names.
//
// Index:
//   function_prefix_length
//   strip_function_prefixes_in_place, strip_function_prefixes
//   add_function_prefixes (names stored prefixed, LET and LAMBDA parameters)
#include "model/function_prefixes.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Compares ASCII ranges directly, so the result does not depend on the locale, and no byte of a
// multi-byte UTF-8 character counts as a letter or digit.
static bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// ---------------------------------------------------------------- function_prefix_length

size_t function_prefix_length(std::string_view t, size_t pos) {
    // p moves past one complete prefix per round, so chained prefixes add up: for
    // "_xlfn._xlws.SORT" at 0, p goes to 6, then to 12, and 12 is returned.
    size_t p = pos;
    // The size test comes first because the shortest prefix, "_xl.", has four bytes; it keeps t[p
    // + 1] and t[p + 2] inside the text.
    while (p + 4 <= t.size() && t[p] == '_' && (t[p + 1] == 'x' || t[p + 1] == 'X') &&
           (t[p + 2] == 'l' || t[p + 2] == 'L')) {
        size_t q = p + 3;
        while (q < t.size() && is_ascii_alnum(t[q])) ++q;
        // Without the closing dot this is an ordinary name such as "_xlabc". Breaking here still
        // keeps the prefixes already passed, so "_xlfn._xlabc" gives 6.
        if (q >= t.size() || t[q] != '.') break;
        p = q + 1;
    }
    return p - pos;
}

// ---------------------------------------------------------------- strip_function_prefixes_in_place, strip_function_prefixes

void strip_function_prefixes_in_place(std::string& t) {
    // Every prefix starts with '_': most formulas have none and are left untouched.
    if (t.empty() || std::memchr(t.data(), '_', t.size()) == nullptr) return;
    // Bytes only ever drop out, so the write position never passes the read position
    // and function_prefix_length sees the text as written.
    size_t w = 0;
    bool in_string = false;
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (in_string) {
            t[w++] = c;
            if (c == '"') {
                // A doubled quote stands for one quote inside the literal, so both bytes are
                // copied and the literal goes on.
                if (i + 1 < t.size() && t[i + 1] == '"') { t[w++] = '"'; i += 2; continue; }
                in_string = false;
            }
            ++i;
            continue;
        }
        if (c == '"') { in_string = true; t[w++] = c; ++i; continue; }
        if (c == '_') {
            size_t n = function_prefix_length(t, i);
            // Skipping moves only the read position. "_xlfn.XOR(A1)" thus has its X written at 0
            // while it is read at 6.
            if (n) { i += n; continue; }
        }
        t[w++] = c;
        ++i;
    }
    // Cuts off the leftover tail: what lies from w on is old text that has already been moved
    // forward or dropped.
    t.resize(w);
}

std::string strip_function_prefixes(std::string_view t) {
    std::string out(t);
    strip_function_prefixes_in_place(out);
    return out;
}

// ---------------------------------------------------------------- add_function_prefixes

// Functions newer than the file format's first edition, stored with "_xlfn." (sorted, upper case).
static const char* const k_future_functions[] = {
    "ACOT", "ACOTH", "AGGREGATE", "ANCHORARRAY", "ARABIC", "ARRAYTOTEXT", "BASE", "BETA.DIST", "BETA.INV",
    "BINOM.DIST", "BINOM.DIST.RANGE", "BINOM.INV", "BITAND", "BITLSHIFT", "BITOR", "BITRSHIFT", "BITXOR", "BYCOL",
    "BYROW", "CEILING.MATH", "CEILING.PRECISE", "CHISQ.DIST", "CHISQ.DIST.RT", "CHISQ.INV", "CHISQ.INV.RT",
    "CHISQ.TEST", "CHOOSECOLS", "CHOOSEROWS", "COMBINA", "CONCAT", "CONFIDENCE.NORM", "CONFIDENCE.T", "COT", "COTH",
    "COVARIANCE.P", "COVARIANCE.S", "CSC", "CSCH", "DAYS", "DECIMAL", "DROP", "ENCODEURL", "ERF.PRECISE",
    "ERFC.PRECISE", "EXPAND", "EXPON.DIST", "F.DIST", "F.DIST.RT", "F.INV", "F.INV.RT", "F.TEST", "FIELDVALUE",
    "FILTER", "FILTERXML", "FLOOR.MATH", "FLOOR.PRECISE", "FORECAST.ETS", "FORECAST.ETS.CONFINT",
    "FORECAST.ETS.SEASONALITY", "FORECAST.ETS.STAT", "FORECAST.LINEAR", "FORMULATEXT", "GAMMA", "GAMMA.DIST",
    "GAMMA.INV", "GAMMALN.PRECISE", "GAUSS", "GROUPBY", "HSTACK", "HYPGEOM.DIST", "IFNA", "IFS", "IMAGE", "IMCOSH",
    "IMCOT", "IMCSC", "IMCSCH", "IMSEC", "IMSECH", "IMSINH", "IMTAN", "ISFORMULA", "ISOMITTED", "ISOWEEKNUM",
    "LAMBDA", "LET", "LOGNORM.DIST", "LOGNORM.INV", "MAKEARRAY", "MAP", "MAXIFS", "MINIFS", "MODE.MULT", "MODE.SNGL",
    "MUNIT", "NEGBINOM.DIST", "NETWORKDAYS.INTL", "NORM.DIST", "NORM.INV", "NORM.S.DIST", "NORM.S.INV",
    "NUMBERVALUE", "PDURATION", "PERCENTILE.EXC", "PERCENTILE.INC", "PERCENTOF", "PERCENTRANK.EXC",
    "PERCENTRANK.INC", "PERMUTATIONA", "PHI", "PIVOTBY", "POISSON.DIST", "QUARTILE.EXC", "QUARTILE.INC", "RANDARRAY",
    "RANK.AVG", "RANK.EQ", "REDUCE", "REGEXEXTRACT", "REGEXREPLACE", "REGEXTEST", "RRI", "SCAN", "SEC", "SECH",
    "SEQUENCE", "SHEET", "SHEETS", "SINGLE", "SKEW.P", "SORT", "SORTBY", "STDEV.P", "STDEV.S", "STOCKHISTORY",
    "SWITCH", "T.DIST", "T.DIST.2T", "T.DIST.RT", "T.INV", "T.INV.2T", "T.TEST", "TAKE", "TEXTAFTER", "TEXTBEFORE",
    "TEXTJOIN", "TEXTSPLIT", "TOCOL", "TOROW", "TRIMRANGE", "UNICHAR", "UNICODE", "UNIQUE", "VALUETOTEXT", "VAR.P",
    "VAR.S", "VSTACK", "WEBSERVICE", "WEIBULL.DIST", "WORKDAY.INTL", "WRAPCOLS", "WRAPROWS", "XLOOKUP", "XMATCH",
    "XOR",
};

// Digits and '.' cannot start a name, which keeps numbers from being read as names.
static bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '\\'; }
// The dot counts as a name character so that "T.DIST" or "_xlfn.XOR" stays one token.
static bool is_name_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '.' || c == '\\'; }

static std::string upper_ascii(std::string_view s) {
    std::string u(s);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}

const char* function_storage_prefix(std::string_view name) {
    std::string u = upper_ascii(name);
    // Both names are also in the table, so this test has to come before the search, which would
    // give them the shorter "_xlfn." alone.
    if (u == "FILTER" || u == "SORT") return "_xlfn._xlws.";
    const char* const* end = k_future_functions + sizeof k_future_functions / sizeof *k_future_functions;
    // The binary search relies on the table being in byte order, where '.' sorts before letters:
    // "T.TEST" stands before "TAKE". An entry added out of order can make lookups miss.
    const char* const* it = std::lower_bound(k_future_functions, end, u, [](const char* a, const std::string& b) { return a < b; });
    // lower_bound only gives the first entry not less than u, so equality must be checked: "ABS"
    // lands on "ACOT" and yields null.
    return it != end && u == *it ? "_xlfn." : nullptr;
}

// One lexical piece of a formula as far as prefixes care: a name with its span, or anything else.
struct PrefixToken {
    // Byte offsets into the formula; end is one past the last byte.
    size_t begin = 0, end = 0;
    bool name = false;
    bool call = false;  // a name directly followed by '('
};

// Names outside string literals, quoted sheet names and brackets, in text order.
static std::vector<PrefixToken> prefix_tokens(std::string_view t) {
    // The tokens cover the text without gaps or overlaps, since add_function_prefixes rebuilds the
    // formula by joining them.
    std::vector<PrefixToken> out;
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (c == '"' || c == '\'') {
            size_t j = i + 1;
            // Looks for the closing quote, stepping over doubled ones. If there is none, the token
            // runs to the end of the text.
            while (j < t.size()) {
                if (t[j] == c) {
                    if (j + 1 < t.size() && t[j + 1] == c) { j += 2; continue; }
                    ++j;
                    break;
                }
                ++j;
            }
            out.push_back({i, j, false, false});
            i = j;
            continue;
        }
        if (c == '[') {
            // Counts nesting so that an inner ']' does not end the group: "T[[a],[b]]" is one
            // bracket token after the name T. An unclosed group runs to the end.
            size_t depth = 0, j = i;
            for (; j < t.size(); ++j) {
                if (t[j] == '[') ++depth;
                else if (t[j] == ']' && --depth == 0) { ++j; break; }
            }
            out.push_back({i, j, false, false});
            i = j;
            continue;
        }
        // A letter right after a digit or '$' is part of a number or reference: the E of "1E5" and
        // the A of "$A$1" become plain one-byte tokens, not names.
        bool after_name = i > 0 && (is_name_char(t[i - 1]) || t[i - 1] == '$');
        if (is_name_start(c) && !after_name) {
            size_t j = i + 1;
            while (j < t.size() && is_name_char(t[j])) ++j;
            out.push_back({i, j, true, j < t.size() && t[j] == '('});
            i = j;
            continue;
        }
        out.push_back({i, i + 1, false, false});
        ++i;
    }
    return out;
}

// Names a LET or LAMBDA introduces: every argument of LAMBDA but the last, the
// odd arguments of LET but the last, when the argument is a lone name.
static std::vector<std::string> parameter_names(std::string_view t, const std::vector<PrefixToken>& toks) {
    std::vector<std::string> names;
    for (size_t k = 0; k < toks.size(); ++k) {
        if (!toks[k].call) continue;
        // Compares the name without its prefixes, so "_xlfn.LET(" introduces parameters just as
        // "let(" does.
        std::string fn = upper_ascii(t.substr(toks[k].begin + function_prefix_length(t, toks[k].begin),
                                              toks[k].end - toks[k].begin - function_prefix_length(t, toks[k].begin)));
        bool is_let = fn == "LET";
        if (!is_let && fn != "LAMBDA") continue;
        // Arguments as token spans between the top-level commas of the call.
        std::vector<std::pair<size_t, size_t>> args;
        // The token after a call name is its '(', so the first argument starts at k + 2.
        size_t depth = 0, start = k + 2;
        size_t m = k + 1;  // the '('
        for (++m; m < toks.size(); ++m) {
            char c = toks[m].name ? 0 : t[toks[m].begin];
            if (toks[m].end - toks[m].begin != 1) c = 0;
            // Commas inside nested parentheses or array braces belong to inner arguments; only
            // those at depth 0 split this call. Inner LET and LAMBDA calls get their own turn in
            // the outer loop.
            if (c == '(' || c == '{') ++depth;
            else if ((c == ')' || c == '}') && depth > 0) --depth;
            else if ((c == ',' || c == ')') && depth == 0) {
                args.push_back({start, m});
                start = m + 1;
                if (c == ')') break;
            }
        }
        // The last argument is the body, hence a + 1. In LET(x,1,y,2,x+y) the arguments 0 and 2
        // give X and Y, 1 and 3 are skipped as values, and 4 is never reached.
        for (size_t a = 0; a + 1 < args.size(); ++a) {
            if (is_let && a % 2 == 1) continue;
            const PrefixToken* only = nullptr;
            bool lone = true;
            for (size_t q = args[a].first; q < args[a].second; ++q) {
                // Spaces around the name do not stop it from being a lone name.
                if (!toks[q].name && t[toks[q].begin] == ' ') continue;
                if (only || !toks[q].name) lone = false;
                only = &toks[q];
            }
            if (!lone || !only) continue;
            std::string_view nm = t.substr(only->begin, only->end - only->begin);
            // A parameter already written as "_xlpm.x" is recorded as X, so its bare uses
            // elsewhere still match.
            nm.remove_prefix(function_prefix_length(nm, 0));
            if (!nm.empty()) names.push_back(upper_ascii(nm));
        }
    }
    return names;
}

std::string add_function_prefixes(std::string_view t) {
    std::string out;
    if (t.empty()) return out;
    const std::vector<PrefixToken> toks = prefix_tokens(t);
    std::vector<std::string> params;
    bool has_params = false;
    for (const PrefixToken& k : toks) {
        if (!k.call) continue;
        std::string fn = upper_ascii(t.substr(k.begin, k.end - k.begin));
        // A cheap test before the full argument scan. It looks for a substring so that prefixed
        // names pass too; an unrelated name containing LET costs only that scan, as
        // parameter_names compares exactly.
        if (fn.find("LET") != std::string::npos || fn.find("LAMBDA") != std::string::npos) has_params = true;
    }
    if (has_params) params = parameter_names(t, toks);
    out.reserve(t.size() + 16);
    for (size_t k = 0; k < toks.size(); ++k) {
        const PrefixToken& tok = toks[k];
        std::string_view piece = t.substr(tok.begin, tok.end - tok.begin);
        // Skips names that already carry a prefix, which would otherwise be doubled, and names
        // right after '!', which are qualified by a sheet.
        if (tok.name && function_prefix_length(piece, 0) == 0 && !(tok.begin > 0 && t[tok.begin - 1] == '!')) {
            std::string u = upper_ascii(piece);
            // Parameters are checked before functions because a parameter can be called:
            // LET(f,LAMBDA(x,x+1),f(2)) becomes
            // _xlfn.LET(_xlpm.f,_xlfn.LAMBDA(_xlpm.x,_xlpm.x+1),_xlpm.f(2)).
            if (!params.empty() && std::find(params.begin(), params.end(), u) != params.end()) {
                out += "_xlpm.";
            } else if (tok.call) {
                if (const char* p = function_storage_prefix(piece)) out += p;
            }
        }
        // The piece is added as written; the upper-case copy serves only for comparing.
        out += piece;
    }
    return out;
}
