// ptg_decompiler.cpp: token arrays of the binary formats to A1 formula text.
//
// Index:
//   versions         field widths and sheet limits of BIFF8 and BIFF12
//   text pieces      numbers, strings, references, sheet prefixes
//   biff_formula_kind
//   Decompiler       the operand stack and one step per token
//   decompile_biff_formula
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "files/biff/byte_cursor.h"
#include "files/biff/ptg_decompiler.h"
#include "formula/parse/sheet_reference.h"
#include "model/sheet.h"

// ---------------------------------------------------------------- versions

namespace {

struct Layout {
    bool wide;          // BIFF12: 32-bit rows, 16-bit string lengths, 32-bit name indexes
    uint32_t max_row;   // last row index of the format
    uint32_t max_col;
};

Layout layout_of(BiffVersion v) {
    if (v == BiffVersion::Biff12) return {true, 1048575, 16383};
    return {false, 65535, 255};
}

// ---------------------------------------------------------------- text pieces

void append_number(std::string& out, double v) {
    // Whole numbers below 1e15 are written as plain integers, and the magnitude test also keeps
    // the cast to long long in range. An infinity passes the floor test but not the limit, and a
    // NaN is not equal to itself, so neither reaches the cast.
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, (long long)v);
        out.append(buf, r.ptr);
        return;
    }
    // to_chars without a precision gives the shortest digits that read back as the same double, so
    // 0.1 stays 0.1. Its exponent mark is lower case and is raised here: 1e15 becomes 1E+15.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (char* p = buf; p < r.ptr; ++p) out += *p == 'e' ? 'E' : *p;
}

// An inner quote is doubled, as formula text requires: a"b comes out as "a""b".
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
}

// One corner of a reference, zero-based. A flag that is set means the part is relative and gets no
// $, so a default RefPart prints as an absolute reference.
struct RefPart {
    uint32_t row = 0, col = 0;
    bool row_rel = false, col_rel = false;
};

void append_col(std::string& out, const RefPart& r) {
    if (!r.col_rel) out += '$';
    out += column_label(r.col);
}
void append_row(std::string& out, const RefPart& r) {
    if (!r.row_rel) out += '$';
    // Widened before adding one, because a BIFF12 row is a full 32-bit field and 0xFFFFFFFF would
    // otherwise wrap to row 0.
    out += std::to_string((uint64_t)r.row + 1);
}
void append_cell(std::string& out, const RefPart& r) {
    append_col(out, r);
    append_row(out, r);
}

// Rows 0 to max_row shorten to a column span such as $A:$C, and columns 0 to max_col to a row span
// such as $1:$3. An area covering the whole sheet meets both conditions, so each test excludes it
// and it keeps both corners in full. The short forms drop the $ flags of the axis they leave out.
void append_area(std::string& out, const Layout& lay, const RefPart& a, const RefPart& b) {
    if (a.row == 0 && b.row == lay.max_row && !(a.col == 0 && b.col == lay.max_col)) {
        append_col(out, a);
        out += ':';
        append_col(out, b);
    } else if (a.col == 0 && b.col == lay.max_col && !(a.row == 0 && b.row == lay.max_row)) {
        append_row(out, a);
        out += ':';
        append_row(out, b);
    } else {
        append_cell(out, a);
        out += ':';
        append_cell(out, b);
    }
}

// "Sheet1!", "'My Sheet'!", "Jan:Mar!", "'Q1 a:Q4 b'!".
std::string sheet_span_prefix(std::string_view first, std::string_view last) {
    if (first == last) return sheet_reference_prefix(first);
    std::string a = sheet_reference_prefix(first), b = sheet_reference_prefix(last);
    // Two unquoted prefixes join by dropping the first one's "!": Jan! and Mar! give Jan:Mar!. If
    // either needs quotes, one pair has to enclose the whole span, so both are stripped and quoted
    // again together.
    if (a[0] != '\'' && b[0] != '\'') return a.substr(0, a.size() - 1) + ":" + b;
    auto inner = [](const std::string& p) {
        // The three characters removed are the opening quote, the closing quote and the "!"; the
        // unquoted case below loses just the "!".
        if (p[0] == '\'') return p.substr(1, p.size() - 3);
        return p.substr(0, p.size() - 1);
    };
    return "'" + inner(a) + ":" + inner(b) + "'!";
}

// ---------------------------------------------------------------- references from fields

RefPart read_ref(ByteCursor& c, const Layout& lay) {
    RefPart r;
    r.row = lay.wide ? read_u32(c) : read_u16(c);
    uint16_t cw = read_u16(c);
    r.col = lay.wide ? (cw & 0x3FFF) : (cw & 0xFF);
    r.col_rel = cw & 0x4000;
    r.row_rel = cw & 0x8000;
    return r;
}

// Both rows come before both column words, so an area cannot be read as two calls of read_ref.
void read_area(ByteCursor& c, const Layout& lay, RefPart& a, RefPart& b) {
    a.row = lay.wide ? read_u32(c) : read_u16(c);
    b.row = lay.wide ? read_u32(c) : read_u16(c);
    uint16_t c1 = read_u16(c), c2 = read_u16(c);
    a.col = lay.wide ? (c1 & 0x3FFF) : (c1 & 0xFF);
    b.col = lay.wide ? (c2 & 0x3FFF) : (c2 & 0xFF);
    a.col_rel = c1 & 0x4000;
    a.row_rel = c1 & 0x8000;
    b.col_rel = c2 & 0x4000;
    b.row_rel = c2 & 0x8000;
}

// RefN and AreaN hold offsets from the cell in their relative parts, wrapping around
// the sheet as the formats do.
void relative_to(RefPart& r, const Layout& lay, uint32_t row, uint32_t col) {
    if (r.row_rel) {
        // The stored row is a two's-complement offset of the field's own width, so it must be
        // narrowed before it is widened: a BIFF8 value of 0xFFFF means one row up, not 65535 down.
        int64_t off = lay.wide ? (int64_t)(int32_t)r.row : (int64_t)(int16_t)r.row;
        int64_t n = (int64_t)lay.max_row + 1;
        // Adding n before the second remainder turns a negative result of % into a valid index. In
        // BIFF8, row 0 with offset -1 gives (-1 + 65536) % 65536 = 65535, the last row.
        r.row = (uint32_t)((((int64_t)row + off) % n + n) % n);
    }
    if (r.col_rel) {
        // The BIFF12 offset is a 14-bit signed number whose sign bit is 0x2000: 0x3FFF becomes
        // 16383 - 16384 = -1. The BIFF8 offset is a signed byte.
        int64_t off = lay.wide ? (int64_t)((r.col & 0x2000) ? (int32_t)r.col - 0x4000 : (int32_t)r.col)
                               : (int64_t)(int8_t)(uint8_t)r.col;
        int64_t n = (int64_t)lay.max_col + 1;
        r.col = (uint32_t)((((int64_t)col + off) % n + n) % n);
    }
}

}  // namespace

// ---------------------------------------------------------------- biff_formula_kind

BiffFormulaKind biff_formula_kind(BiffVersion version, std::string_view rgce, std::string_view rgcb, uint32_t& row,
                                  uint32_t& col) {
    // The caller may rely on row and col when the result is Shared or Table; on a Plain result
    // they may be untouched or partly filled.
    Layout lay = layout_of(version);
    // BIFF8 holds a 2-byte row and a 2-byte column after the id, BIFF12 a 4-byte row, so the
    // length is 5 either way. A pointer token accompanied by others is therefore Plain here, and
    // step() rejects it later.
    if (rgce.size() != 5) return BiffFormulaKind::Plain;  // the id and a 4-byte body in both versions
    uint8_t id = (uint8_t)rgce[0];
    if (id != 0x01 && id != 0x02) return BiffFormulaKind::Plain;
    ByteCursor c = byte_cursor(rgce.substr(1));
    if (lay.wide) {
        row = read_u32(c);
        // BIFF12 keeps the column in the extra data.
        ByteCursor x = byte_cursor(rgcb);
        col = read_u32(x);
        if (x.failed) return BiffFormulaKind::Plain;
    } else {
        row = read_u16(c);
        col = read_u16(c);
    }
    return id == 0x01 ? BiffFormulaKind::Shared : BiffFormulaKind::Table;
}

// ---------------------------------------------------------------- Decompiler

namespace {

struct Decompiler {
    const BiffFormulaContext& ctx;
    Layout lay;
    uint32_t row, col;
    // Two independent cursors: in walks the tokens, and extra moves forward through the data that
    // some tokens keep outside the token array. Each such token must consume exactly its share of
    // extra, or the next one reads from the wrong place.
    ByteCursor in, extra;
    std::vector<std::string> stack;
    std::string lead;      // white space before the next token
    std::string trailing;  // white space after the formula
    std::string error;

    // Keeps the first message, so a later, more general failure does not hide the cause. It
    // returns false so that callers can fail and return in one statement.
    bool fail(std::string e) {
        if (error.empty()) error = std::move(e);
        return false;
    }
    // White space collected from attribute tokens lands in front of the text pushed here and is
    // then used up. Binary, unary and parenthesis tokens bypass this function because they place
    // the space themselves.
    void push(std::string s) {
        if (!lead.empty()) {
            s.insert(0, lead);
            lead.clear();
        }
        stack.push_back(std::move(s));
    }
    bool pop(std::string& s) {
        if (stack.empty()) return fail("a formula operator lacks its operand");
        s = std::move(stack.back());
        stack.pop_back();
        return true;
    }

    // The sheet prefix of an external-sheet entry; empty with `deleted` for a lost sheet.
    bool sheet_prefix(uint16_t ixti, std::string& out, bool& deleted) {
        deleted = false;
        if (ixti >= ctx.extern_sheets.size()) return fail("a formula names external sheet " + std::to_string(ixti) + " of " +
                                                          std::to_string(ctx.extern_sheets.size()));
        const BiffExternSheet& x = ctx.extern_sheets[ixti];
        const BiffSupBook* book = x.supbook < ctx.supbooks.size() ? &ctx.supbooks[x.supbook] : nullptr;
        // The workbook's own sheet list also serves when the supbook index is out of range;
        // external_name treats that case as an error instead.
        const std::vector<std::string>* sheets = book && !book->self ? &book->sheets : &ctx.sheet_names;
        // A negative or out-of-range sheet is not a failure: the caller gets true with deleted
        // set, leaves out untouched and prints #REF! in place of the prefix.
        if (x.first < 0 || x.last < 0 || (size_t)x.first >= sheets->size() || (size_t)x.last >= sheets->size()) {
            deleted = true;
            return true;
        }
        // With last below first, the maximum makes both ends the same, and the span shrinks to the
        // first sheet.
        std::string prefix = sheet_span_prefix((*sheets)[(size_t)x.first], (*sheets)[(size_t)std::max(x.first, x.last)]);
        if (book && !book->self) {
            // Another workbook: "[n]Sheet!", numbered among the other workbooks.
            size_t n = 0;
            // Counts the supbooks up to and including this one that are not the workbook itself.
            // With the order self, A, B, a reference into B gets [2]. The index is in range
            // because book is not null.
            for (size_t i = 0; i <= x.supbook; ++i) n += ctx.supbooks[i].self ? 0 : 1;
            // The number belongs inside the quotes: 'My Sheet'! becomes '[2]My Sheet'!.
            if (prefix[0] == '\'') prefix.insert(1, "[" + std::to_string(n) + "]");
            else prefix.insert(0, "[" + std::to_string(n) + "]");
        }
        out = std::move(prefix);
        return true;
    }

    // Reads a text operand from the token array. BIFF12 has a 16-bit count of UTF-16 units; BIFF8
    // has an 8-bit count and a flag byte whose lowest bit chooses between two-byte units and
    // one-byte Latin-1.
    bool read_string(std::string& out) {
        out.clear();
        if (lay.wide) {
            uint16_t n = read_u16(in);
            append_utf16le(out, cursor_take(in, (size_t)n * 2));
        } else {
            uint8_t n = read_u8(in);
            uint8_t flags = read_u8(in);
            if (flags & 1) append_utf16le(out, cursor_take(in, (size_t)n * 2));
            else append_latin1(out, cursor_take(in, n));
        }
        return !in.failed;
    }

    // Reads one array from extra and writes it as {1,2;3,4}, commas between columns and semicolons
    // between rows.
    bool array_constant(std::string& out) {
        uint32_t cols, rows;
        if (lay.wide) {
            rows = read_u32(extra);
            cols = read_u32(extra);
        } else {
            // BIFF8 stores columns first and both sizes less one, so bytes for 1 and 0 mean two
            // columns and one row. BIFF12 stores rows first, as plain counts, which is why zero
            // has to be refused below.
            cols = (uint32_t)read_u8(extra) + 1;
            rows = (uint32_t)read_u16(extra) + 1;
        }
        if (extra.failed) return fail("an array constant's size is past the end of the formula");
        // Each element takes at least two bytes, so the extra data bounds the count.
        if (rows == 0 || cols == 0) return fail("an array constant has no elements");
        // The product is taken in 64 bits; in 32 bits, 65536 by 65536 would wrap to 0 and pass.
        if ((uint64_t)rows * cols > cursor_left(extra)) return fail("an array constant is larger than its formula");
        out = "{";
        for (uint32_t r = 0; r < rows; ++r) {
            if (r) out += ';';
            for (uint32_t c = 0; c < cols; ++c) {
                if (c) out += ',';
                uint8_t type = read_u8(extra);
                std::string s;
                // The same type number means different things in the two versions: 1 is a text in
                // BIFF12 but a number in BIFF8, and 4 is an error code in BIFF12 but a boolean in
                // BIFF8.
                switch (type) {
                case 0x00:
                    // A BIFF8 element other than a text takes eight bytes after its type, so short
                    // values are followed by a skip of the remainder. An empty element writes
                    // nothing between its separators.
                    if (!lay.wide) cursor_skip(extra, 8);  // empty
                    else append_number(out, read_f64(extra));
                    break;
                case 0x01:
                    if (lay.wide) {
                        uint16_t n = read_u16(extra);
                        append_utf16le(s, cursor_take(extra, (size_t)n * 2));
                        append_quoted(out, s);
                    } else {
                        append_number(out, read_f64(extra));
                    }
                    break;
                case 0x02:
                    if (lay.wide) {
                        out += read_u8(extra) ? "TRUE" : "FALSE";
                    } else {
                        uint16_t n = read_u16(extra);
                        uint8_t flags = read_u8(extra);
                        if (flags & 1) append_utf16le(s, cursor_take(extra, (size_t)n * 2));
                        else append_latin1(s, cursor_take(extra, n));
                        append_quoted(out, s);
                    }
                    break;
                case 0x04:
                    if (lay.wide) {
                        // An unknown error code inside an array falls back to #N/A, whereas an
                        // error token in the formula itself fails on one.
                        out += biff_error_text(read_u8(extra)).value_or("#N/A");
                        cursor_skip(extra, 3);
                    } else {
                        out += read_u8(extra) ? "TRUE" : "FALSE";
                        cursor_skip(extra, 7);
                    }
                    break;
                case 0x10:
                    if (lay.wide) return fail("an array constant holds an element of unknown type 16");
                    out += biff_error_text(read_u8(extra)).value_or("#N/A");
                    cursor_skip(extra, 7);
                    break;
                default: return fail("an array constant holds an element of unknown type " + std::to_string(type));
                }
                // Checked after each element so that a truncated array stops at once instead of
                // running through the remaining rows and columns on failed reads.
                if (extra.failed) return fail("an array constant is past the end of the formula");
            }
        }
        out += '}';
        return true;
    }

    bool call(std::string_view name, size_t argc, bool user_defined) {
        // Must come before the subtraction below, which would wrap around for an unsigned size.
        if (argc > stack.size()) return fail("function " + std::string(name) + " lacks its arguments");
        std::string text;
        // Arguments were pushed from left to right, so the last argc entries are already in the
        // order in which they are written.
        size_t first = stack.size() - argc;
        if (user_defined) {
            // The first argument is the function's name.
            if (argc == 0) return fail("a call of an add-in function names no function");
            text = stack[first];
            ++first;
        } else {
            text = name;
        }
        text += '(';
        for (size_t i = first; i < stack.size(); ++i) {
            if (i > first) text += ',';
            text += stack[i];
        }
        text += ')';
        // Drops the arguments, and the name of an add-in function, before the result takes their
        // place. Going through push puts pending white space ahead of the function name.
        stack.resize(stack.size() - argc);
        push(std::move(text));
        return true;
    }

    bool name_text(uint32_t index, std::string& out) {
        // Indexes start at 1, so 0 is refused before index - 1 is used.
        if (index == 0 || index > ctx.names.size())
            return fail("a formula names defined name " + std::to_string(index) + " of " + std::to_string(ctx.names.size()));
        out = ctx.names[index - 1];
        return true;
    }

    bool step() {
        uint8_t id = read_u8(in);
        // Operand and function tokens exist in three classes, for reference, value and array,
        // which differ in the bits above the low five. Folding them lets one case serve all: 0x24,
        // 0x44 and 0x64 all become 0x24. Ids below 0x20 have no classes and stay as they are.
        uint8_t base = id < 0x20 ? id : (uint8_t)((id & 0x1F) | 0x20);
        // Indexed by id - 0x03, so the order must follow the token numbers; 0x0F to 0x11 are the
        // space, comma and colon that combine references.
        static const char* const binary[] = {"+", "-", "*", "/", "^", "&", "<", "<=", "=", ">=", ">", "<>", " ", ",", ":"};
        if (id >= 0x03 && id <= 0x11) {
            std::string b, a;
            // Pending space belongs before the operator, not before the whole expression. For 1 +
            // 2 the tokens are 1, space, 2, space, add: the first space is pushed with the 2, the
            // second is taken here, and the pieces join as "1", " ", "+", " 2".
            std::string space = std::move(lead);
            lead.clear();
            // The right operand is on top of the stack, so it is popped first.
            if (!pop(b) || !pop(a)) return false;
            stack.push_back(a + space + binary[id - 0x03] + b);
            return true;
        }
        switch (base) {
        case 0x01:
        case 0x02: return fail("a shared-formula or table pointer inside a formula");
        case 0x12:
        case 0x13: {
            std::string a;
            std::string space = std::move(lead);
            lead.clear();
            if (!pop(a)) return false;
            stack.push_back(space + (id == 0x12 ? "+" : "-") + a);
            return true;
        }
        case 0x14: {
            std::string a;
            if (!pop(a)) return false;
            stack.push_back(a + "%");
            return true;
        }
        case 0x15: {
            std::string a;
            std::string space = std::move(lead);
            lead.clear();
            if (!pop(a)) return false;
            stack.push_back(space + "(" + a + ")");
            return true;
        }
        // An omitted argument still takes a stack slot, so the argument count holds and the
        // separators come out right, as in IF(A1,,2).
        case 0x16: push(""); return true;
        case 0x17: {
            std::string s;
            if (!read_string(s)) return fail("a formula text is past the end of the formula");
            std::string q;
            append_quoted(q, s);
            push(std::move(q));
            return true;
        }
        case 0x19: return attribute();
        case 0x1C: {
            uint8_t code = read_u8(in);
            std::optional<std::string_view> t = biff_error_text(code);
            if (!t) return fail("a formula holds unknown error code " + std::to_string(code));
            push(std::string(*t));
            return true;
        }
        case 0x1D: push(read_u8(in) ? "TRUE" : "FALSE"); return true;
        case 0x1E: {
            std::string s;
            append_number(s, read_u16(in));
            push(std::move(s));
            return true;
        }
        case 0x1F: {
            double v = read_f64(in);
            if (!std::isfinite(v)) return fail("a formula holds a number that is not finite");
            std::string s;
            append_number(s, v);
            push(std::move(s));
            return true;
        }
        case 0x20: {
            // The token array holds just a fixed-size placeholder; the size and elements are in
            // extra.
            cursor_skip(in, lay.wide ? 14 : 7);
            std::string s;
            if (!array_constant(s)) return false;
            push(std::move(s));
            return true;
        }
        case 0x21: {
            uint16_t n = read_u16(in);
            // This token carries no argument count, so the count has to come from the function
            // table, and a function of variable arity is an error here.
            std::optional<BiffFunction> f = biff_function(ctx.version, n & 0x7FFF);
            if (!f) return fail("a formula calls unknown function number " + std::to_string(n & 0x7FFF));
            if (f->arity < 0) return fail("function " + std::string(f->name) + " is called without its argument count");
            return call(f->name, (size_t)f->arity, false);
        }
        case 0x22: {
            uint8_t argc = read_u8(in) & 0x7F;
            uint16_t n = read_u16(in) & 0x7FFF;
            // Tested before the lookup so that a cut-off token is reported as such and not as an
            // unknown function. The break leads to the common check after the switch.
            if (in.failed) break;
            // Number 255 marks a call whose function name is the first operand on the stack.
            if (n == 255) return call("", argc, true);
            std::optional<BiffFunction> f = biff_function(ctx.version, n);
            if (!f) return fail("a formula calls unknown function number " + std::to_string(n));
            return call(f->name, argc, false);
        }
        case 0x23: {
            uint32_t index = lay.wide ? read_u32(in) : read_u16(in);
            if (!lay.wide) cursor_skip(in, 2);
            if (in.failed) break;
            std::string s;
            if (!name_text(index, s)) return false;
            push(std::move(s));
            return true;
        }
        case 0x24:
        case 0x2C: {  // Ref, and RefN: offsets from the formula's cell
            RefPart r = read_ref(in, lay);
            if (base == 0x2C) relative_to(r, lay, row, col);
            std::string s;
            append_cell(s, r);
            push(std::move(s));
            break;
        }
        case 0x25:
        case 0x2D: {  // Area, and AreaN
            RefPart a, b;
            read_area(in, lay, a, b);
            if (base == 0x2D) {
                relative_to(a, lay, row, col);
                relative_to(b, lay, row, col);
            }
            std::string s;
            append_area(s, lay, a, b);
            push(std::move(s));
            break;
        }
        // Memory tokens are headers of a sub-expression whose own tokens follow and produce the
        // text, so nothing is pushed. The area list in extra still has to be skipped, or a later
        // array constant would start reading inside it.
        case 0x26:  // MemArea: its areas sit in the extra data
            cursor_skip(in, 6);
            if (lay.wide) {
                uint32_t n = read_u32(extra);
                // Multiplied in 64 bits because n is an unchecked 32-bit count.
                if ((uint64_t)n * 16 > cursor_left(extra)) return fail("a formula's area list is past its end");
                cursor_skip(extra, (size_t)n * 16);
            } else {
                uint16_t n = read_u16(extra);
                cursor_skip(extra, (size_t)n * 8);
            }
            if (extra.failed) return fail("a formula's area list is past its end");
            break;
        case 0x27:
        case 0x28: cursor_skip(in, 6); break;
        case 0x29: cursor_skip(in, 2); break;
        // Deleted references keep a body of the normal size, which is skipped: row plus column
        // word for a cell, twice that for an area.
        case 0x2A: cursor_skip(in, lay.wide ? 6 : 4); push("#REF!"); break;
        case 0x2B: cursor_skip(in, lay.wide ? 12 : 8); push("#REF!"); break;
        case 0x39: {
            uint16_t ixti = read_u16(in);
            uint32_t index = lay.wide ? read_u32(in) : read_u16(in);
            if (!lay.wide) cursor_skip(in, 2);
            if (in.failed) break;
            return external_name(ixti, index);
        }
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D: {  // Ref3d, Area3d, and their deleted forms RefErr3d, AreaErr3d
            const bool area = base == 0x3B || base == 0x3D;
            uint16_t ixti = read_u16(in);
            RefPart a, b;
            // The coordinates are read for the deleted forms too, since the cursor has to move
            // past them even though #REF! replaces their text.
            if (area) read_area(in, lay, a, b);
            else a = read_ref(in, lay);
            if (in.failed) break;
            std::string prefix;
            bool deleted;
            if (!sheet_prefix(ixti, prefix, deleted)) return false;
            std::string s = deleted ? "#REF!" : prefix;
            if (base >= 0x3C) s += "#REF!";
            else if (area) append_area(s, lay, a, b);
            else append_cell(s, a);
            push(std::move(s));
            break;
        }
        default: {
            char hex[8];
            // Reports the id as stored, before its class was folded away.
            std::snprintf(hex, sizeof hex, "0x%02X", id);
            return fail(std::string("a formula holds unknown token ") + hex);
        }
        }
        if (in.failed) return fail("a formula token is past the end of the formula");
        return true;
    }

    bool external_name(uint16_t ixti, uint32_t index) {
        if (ixti >= ctx.extern_sheets.size()) return fail("a formula names external sheet " + std::to_string(ixti));
        const BiffExternSheet& x = ctx.extern_sheets[ixti];
        // An entry for this workbook indexes its defined names; any other entry indexes the names
        // listed with that supbook. Neither form gets a sheet or workbook prefix.
        if (x.supbook < ctx.supbooks.size() && ctx.supbooks[x.supbook].self) {
            std::string s;
            if (!name_text(index, s)) return false;
            push(std::move(s));
            return true;
        }
        if (x.supbook >= ctx.supbooks.size()) return fail("a formula names a missing external workbook");
        const BiffSupBook& book = ctx.supbooks[x.supbook];
        if (index == 0 || index > book.names.size()) return fail("a formula names a missing external name");
        push(book.names[index - 1]);
        return true;
    }

    bool attribute() {
        uint8_t grbit = read_u8(in);
        // The flag bits are tested in a fixed order, and the first match decides how the body is
        // read.
        if (grbit & 0x04) {  // choose: a jump table
            uint16_t n = read_u16(in);
            // The table holds one 2-byte offset more than n: for n = 3, eight bytes are skipped.
            // The CHOOSE call itself arrives as a later function token.
            cursor_skip(in, ((size_t)n + 1) * 2);
        } else if (grbit & 0x40) {  // space
            uint8_t type = read_u8(in);
            uint8_t count = read_u8(in);
            // Odd types stand for carriage returns and even ones for spaces. Types 0 to 5 wait in
            // lead for the next token that takes it, type 6 goes after the finished formula, and
            // higher types are dropped.
            std::string ws(count, (type & 1) ? '\r' : ' ');
            if (type == 6) trailing += ws;
            else if (type <= 5) lead += ws;
        } else if (grbit & 0x10) {  // SUM of one argument
            cursor_skip(in, 2);
            if (in.failed) return fail("a formula token is past the end of the formula");
            return call("SUM", 1, false);
        } else {
            cursor_skip(in, 2);  // if, goto, volatile, assignment-style: no text
        }
        if (in.failed) return fail("a formula token is past the end of the formula");
        return true;
    }
};

}  // namespace

// ---------------------------------------------------------------- decompile_biff_formula

bool decompile_biff_formula(const BiffFormulaContext& ctx, std::string_view rgce, std::string_view rgcb, uint32_t row,
                            uint32_t col, std::string& out, std::string& error) {
    Decompiler d{ctx, layout_of(ctx.version), row, col, byte_cursor(rgce), byte_cursor(rgcb), {}, {}, {}, {}};
    // Each step reads at least the id, so the loop moves forward until the tokens run out or one
    // fails.
    while (d.in.pos < d.in.size) {
        bool ok = d.step();
        if (ok && d.in.failed) ok = d.fail("a formula token is past the end of the formula");
        if (!ok) {
            error = d.error;
            return false;
        }
    }
    // A well-formed formula reduces to one value. More than one means operands that no operator
    // consumed; none means no token produced text.
    if (d.stack.size() != 1) {
        error = d.stack.empty() ? "the formula is empty" : "the formula's tokens leave " + std::to_string(d.stack.size()) + " values";
        return false;
    }
    // out is written on success alone, so a failed call leaves the caller's string as it was.
    out = std::move(d.stack.back());
    out += d.trailing;
    return true;
}
