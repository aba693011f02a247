// fn_text.cpp: text functions. Positions and lengths count characters (Unicode scalar
// values); texts are UTF-8 throughout.
//
// Index:
//   UTF-8 walking: char_count, char_offset, decode_char
//   case mapping (ICU): map_case, proper_case
//   argument readers
//   handlers: LEN TRIM UPPER LOWER PROPER VALUE, CONCATENATE, LEFT MID, SUBSTITUTE, FIND SEARCH, REPT
//   text_functions table
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "formula/eval/builtins.h"
#include "formula/functions/text_case.h"
#include "formula/parse/tokens.h"
#include "model/format/date_serial.h"
#include "platform/utf8.h"

// REPT's own limit on its result, in bytes.
constexpr uint64_t MAX_REPT_BYTES = 1000000;

// ---------------------------------------------------------------------------
// UTF-8 walking

static bool is_continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

static uint64_t char_count(std::string_view s) {
    uint64_t n = 0;
    for (unsigned char b : s) n += !is_continuation(b);
    return n;
}

// Byte offset of character index `chars` (0-based), or s.size() when the text is shorter.
static size_t char_offset(std::string_view s, uint64_t chars) {
    size_t i = 0;
    while (i < s.size() && chars > 0) {
        ++i;
        while (i < s.size() && is_continuation((unsigned char)s[i])) ++i;
        --chars;
    }
    return i;
}

// The scalar value at s[i] and its length; a malformed byte reads as itself, one byte long.
static uint32_t decode_char(std::string_view s, size_t i, size_t& len) {
    unsigned char b = (unsigned char)s[i];
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        len = 1;
        return b;
    }
    uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
        unsigned char c = (unsigned char)s[i + k];
        if (!is_continuation(c)) {
            len = 1;
            return b;
        }
        cp = (cp << 6) | (c & 0x3f);
    }
    len = n;
    return cp;
}

// ---------------------------------------------------------------------------
// case mapping

namespace {
// The root-locale case mapper, one per thread (evaluation workers run in parallel).
struct CaseMapper {
    UCaseMap* map = nullptr;
    CaseMapper() {
        UErrorCode err = U_ZERO_ERROR;
        map = ucasemap_open("", 0, &err);
        if (U_FAILURE(err)) map = nullptr;
    }
    ~CaseMapper() {
        if (map) ucasemap_close(map);
    }
};

UCaseMap* case_mapper() {
    thread_local CaseMapper mapper;
    return mapper.map;
}
}  // namespace

static bool is_ascii(std::string_view s) {
    for (unsigned char b : s)
        if (b >= 0x80) return false;
    return true;
}

// The full Unicode upper- or lower-case mapping (sharp s to SS, a word-final capital sigma
// to the final small sigma); ASCII-only texts take a fast path.
std::string map_case(std::string_view s, bool upper) {
    std::string out(s);
    if (is_ascii(s)) {
        if (upper) ascii_upper_in_place(out);
        else ascii_lower_in_place(out);
        return out;
    }
    UCaseMap* map = case_mapper();
    if (!map || s.size() > (size_t)INT32_MAX / 4) return out;
    out.resize(s.size() * 3 + 16);  // a character maps to at most three
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = upper ? ucasemap_utf8ToUpper(map, out.data(), (int32_t)out.size(), s.data(), (int32_t)s.size(), &err)
                          : ucasemap_utf8ToLower(map, out.data(), (int32_t)out.size(), s.data(), (int32_t)s.size(), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize((size_t)n);
            continue;
        }
        if (U_FAILURE(err)) return std::string(s);
        out.resize((size_t)n);
        return out;
    }
    return std::string(s);
}

static bool is_letter(uint32_t cp) {
    if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
    return cp >= 0xaa && cp <= 0x10ffff && u_hasBinaryProperty((UChar32)cp, UCHAR_ALPHABETIC);
}

// Letters after a letter go to lower case, other letters to upper case; anything that is
// not a letter (digits, punctuation, spaces) starts a new word.
static std::string proper_case(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool after_letter = false;
    size_t i = 0;
    while (i < s.size()) {
        size_t len;
        uint32_t cp = decode_char(s, i, len);
        std::string_view ch = s.substr(i, len);
        if (is_letter(cp)) {
            if (cp < 0x80) out.push_back((char)(after_letter ? (cp | 0x20) : (cp & ~0x20u)));
            else out += map_case(ch, !after_letter);
            after_letter = true;
        } else {
            out += ch;
            after_letter = false;
        }
        i += len;
    }
    return out;
}

// ---------------------------------------------------------------------------
// argument readers

// The display text of an argument's scalar; an Error scalar is kept in `error` instead.
struct TextArg {
    std::string text;
    Value error;
    bool ok() const { return !error.is_error(); }
};

static TextArg arg_text(const EvalContext& ctx, const EvalArg& arg, EvalMemo& memo, EvalStack& stack) {
    TextArg out;
    Value v = eval_arg_scalar(ctx, arg, memo, stack);
    if (v.is_error()) out.error = std::move(v);
    else if (v.kind == ValueKind::Text) out.text = std::move(v.text);
    else out.text = value_display_text(v);
    return out;
}

// ---------------------------------------------------------------------------
// handlers

static std::string trim_spaces(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    bool pending_space = false;
    for (char c : t) {
        if (c == ' ') {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.push_back(c);
    }
    return out;
}

static Value fn_text_1(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                       EvalStack& stack) {
    TextArg t = arg_text(ctx, args[0], memo, stack);
    if (!t.ok()) return t.error;
    switch (id) {
    case FN_LEN: return make_number((double)char_count(t.text));
    case FN_TRIM: return make_text(trim_spaces(t.text));
    case FN_UPPER: return make_text(map_case(t.text, true));
    case FN_LOWER: return make_text(map_case(t.text, false));
    case FN_PROPER: return make_text(proper_case(t.text));
    case FN_VALUE: {
        std::string_view trimmed = trim_unicode_space(t.text);
        if (auto x = parse_number_text(trimmed)) return make_number(*x);
        if (auto d = parse_iso_date(trimmed)) return make_number(*d);
        return make_error(ErrorCode::Value);
    }
    default: return make_error(ErrorCode::Name);
    }
}

// CONCATENATE (and CONCAT). Range cells past the stored extent are Empty and add nothing,
// so the walk stops there.
static Value fn_join_texts(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                           EvalStack& stack) {
    std::string out;
    for (const EvalArg& a : args) {
        if (!a.is_range) {
            ErrorCode err = append_value_text(a.value, out);
            if (err != ErrorCode::None) return make_error(err);
            if (out.size() > MAX_TEXT_RESULT_BYTES) return make_error(ErrorCode::Value);
            continue;
        }
        const Sheet& sheet = ctx.sheets->at(a.sheet);
        uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
        if (a.row_max < sheet.origin_row || a.col_max < sheet.origin_col || !rows || !cols) continue;
        uint64_t r1 = std::min<uint64_t>(a.row_max, sheet.origin_row + rows - 1);
        uint64_t c1 = std::min<uint64_t>(a.col_max, sheet.origin_col + cols - 1);
        for (uint64_t r = std::max<uint64_t>(a.row_min, sheet.origin_row); r <= r1; ++r) {
            for (uint64_t c = std::max<uint64_t>(a.col_min, sheet.origin_col); c <= c1; ++c) {
                Value v = eval_cell_reference(ctx, a.sheet, (uint32_t)r, (uint32_t)c, memo, stack);
                ErrorCode err = append_value_text(v, out);
                if (err != ErrorCode::None) return make_error(err);
                if (out.size() > MAX_TEXT_RESULT_BYTES) return make_error(ErrorCode::Value);
            }
        }
    }
    return make_text(std::move(out));
}

static Value fn_left_mid(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args, EvalMemo& memo,
                         EvalStack& stack) {
    TextArg t = arg_text(ctx, args[0], memo, stack);
    if (!t.ok()) return t.error;
    if (id == FN_LEFT) {
        int32_t count = 1;
        if (args.size() == 2) {
            I32Result n = arg_to_i32(ctx, args[1], memo, stack);
            if (!n.ok()) return make_error(n.error);
            if (n.number < 0) return make_error(ErrorCode::Value);
            count = n.number;
        }
        t.text.resize(char_offset(t.text, (uint64_t)count));
        return make_text(std::move(t.text));
    }
    I32Result start = arg_to_i32(ctx, args[1], memo, stack);
    if (!start.ok()) return make_error(start.error);
    if (start.number < 1) return make_error(ErrorCode::Value);
    I32Result count = arg_to_i32(ctx, args[2], memo, stack);
    if (!count.ok()) return make_error(count.error);
    if (count.number < 0) return make_error(ErrorCode::Value);
    std::string_view s = t.text;
    size_t from = char_offset(s, (uint64_t)start.number - 1);
    std::string_view rest = s.substr(from);
    return make_text(std::string(rest.substr(0, char_offset(rest, (uint64_t)count.number))));
}

static Value fn_substitute(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                           EvalStack& stack) {
    TextArg text = arg_text(ctx, args[0], memo, stack);
    if (!text.ok()) return text.error;
    TextArg old_text = arg_text(ctx, args[1], memo, stack);
    if (!old_text.ok()) return old_text.error;
    TextArg new_text = arg_text(ctx, args[2], memo, stack);
    if (!new_text.ok()) return new_text.error;
    const std::string& s = text.text;
    const std::string& from = old_text.text;
    const std::string& to = new_text.text;
    if (from.empty()) return make_text(s);
    int32_t instance = 0;  // 0: every occurrence
    if (args.size() == 4) {
        I32Result n = arg_to_i32(ctx, args[3], memo, stack);
        if (!n.ok()) return make_error(n.error);
        if (n.number < 1) return make_error(ErrorCode::Value);
        instance = n.number;
    }
    std::string out;
    size_t pos = 0;
    int32_t seen = 0;
    while (true) {
        size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        ++seen;
        if (instance == 0 || seen == instance) {
            out.append(s, pos, hit - pos);
            out += to;
            // The size is checked as the result grows, before it can run away.
            if (out.size() > MAX_TEXT_RESULT_BYTES) return make_error(ErrorCode::Value);
            pos = hit + from.size();
            if (instance) break;
        } else {
            out.append(s, pos, hit + from.size() - pos);
            pos = hit + from.size();
        }
    }
    out.append(s, pos, std::string::npos);
    if (out.size() > MAX_TEXT_RESULT_BYTES) return make_error(ErrorCode::Value);
    return make_text(std::move(out));
}

// FIND is case-sensitive; SEARCH folds A-Z only and has no wildcards. A match of valid
// UTF-8 inside valid UTF-8 always starts on a character, so the search runs on bytes
// (memmem is linear) and the byte offset is turned into a character position.
static Value fn_search_text(const EvalContext& ctx, BuiltinFunction id, const std::vector<EvalArg>& args,
                            EvalMemo& memo, EvalStack& stack) {
    TextArg find = arg_text(ctx, args[0], memo, stack);
    if (!find.ok()) return find.error;
    TextArg within = arg_text(ctx, args[1], memo, stack);
    if (!within.ok()) return within.error;
    int32_t start = 1;
    if (args.size() == 3) {
        I32Result n = arg_to_i32(ctx, args[2], memo, stack);
        if (!n.ok()) return make_error(n.error);
        start = n.number;
    }
    if (start < 1) return make_error(ErrorCode::Value);
    if (id == FN_SEARCH) {
        ascii_lower_in_place(find.text);
        ascii_lower_in_place(within.text);
    }
    const std::string& w = within.text;
    if (find.text.empty()) {
        if ((uint64_t)start - 1 > char_count(w)) return make_error(ErrorCode::Value);
        return make_number(start);
    }
    size_t from = char_offset(w, (uint64_t)start - 1);
    if (from >= w.size()) return make_error(ErrorCode::Value);
    const void* hit = memmem(w.data() + from, w.size() - from, find.text.data(), find.text.size());
    if (!hit) return make_error(ErrorCode::Value);
    size_t at = (size_t)((const char*)hit - w.data());
    return make_number((double)(char_count(std::string_view(w).substr(0, at)) + 1));
}

static Value fn_rept(const EvalContext& ctx, BuiltinFunction, const std::vector<EvalArg>& args, EvalMemo& memo,
                     EvalStack& stack) {
    TextArg t = arg_text(ctx, args[0], memo, stack);
    if (!t.ok()) return t.error;
    I32Result n = arg_to_i32(ctx, args[1], memo, stack);
    if (!n.ok()) return make_error(n.error);
    if (n.number < 0) return make_error(ErrorCode::Value);
    // Both factors fit 32 bits, so the 64-bit product cannot overflow.
    if ((uint64_t)t.text.size() * (uint64_t)n.number > MAX_REPT_BYTES) return make_error(ErrorCode::Value);
    std::string out;
    if (t.text.empty()) return make_text(std::move(out));  // a huge count of nothing is nothing, at once
    // Doubling what is already made: a few large copies, not one per repeat.
    const size_t total = t.text.size() * (size_t)n.number;
    out.reserve(total);
    if (n.number > 0) out = t.text;
    while (out.size() < total) out.append(out, 0, std::min(out.size(), total - out.size()));
    return make_text(std::move(out));
}

// ---------------------------------------------------------------------------
// table

static const BuiltinEntry TEXT_FUNCTIONS[] = {
    {FN_LEN, 1, 1, fn_text_1},
    {FN_TRIM, 1, 1, fn_text_1},
    {FN_UPPER, 1, 1, fn_text_1},
    {FN_LOWER, 1, 1, fn_text_1},
    {FN_PROPER, 1, 1, fn_text_1},
    {FN_VALUE, 1, 1, fn_text_1},
    {FN_CONCATENATE, 0, ARGS_ANY, fn_join_texts},
    {FN_LEFT, 1, 2, fn_left_mid},
    {FN_MID, 3, 3, fn_left_mid},
    {FN_SUBSTITUTE, 3, 4, fn_substitute},
    {FN_FIND, 2, 3, fn_search_text},
    {FN_SEARCH, 2, 3, fn_search_text},
    {FN_REPT, 2, 2, fn_rept},
};

BuiltinTable text_functions() { return {TEXT_FUNCTIONS, std::size(TEXT_FUNCTIONS)}; }
