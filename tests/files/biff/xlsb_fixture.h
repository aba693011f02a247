// xlsb_fixture.h: a small .xlsb writer of the tests' own (no installed program writes
// the format), with builders for formula tokens.
//
//   XlsbBook b;  XlsbSheet& s = xlsb_sheet(b, "Data");
//   xlsb_real(s, 0, 0, 1.5);  xlsb_formula_num(s, 0, 1, 3.0, ptg_ref(0, 0) + ptg_int(2) + ptg_op(PTG_MUL));
//   std::string bytes = xlsb_book_bytes(b);
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/package/zip_archive.h"

// ---------------------------------------------------------------- bytes

inline void put_u8(std::string& s, uint8_t v) { s += char(v); }
// Low byte first, so 0x1234 goes out as 34 12. The other integer writers keep the same
// little-endian order.
inline void put_u16(std::string& s, uint16_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8);
}
inline void put_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF);
}
// Copies the double's in-memory bytes unchanged, so the little-endian layout of the file comes
// from the host, unlike the integer writers, which shift bytes out explicitly.
inline void put_f64(std::string& s, double v) {
    char b[8];
    std::memcpy(b, &v, 8);
    s.append(b, 8);
}
// UTF-8 (ASCII and two-byte forms are enough here) as UTF-16LE code units.
inline std::string utf16le(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        uint32_t cp = c;
        // The length test keeps a lead byte at the very end of the text from reading past it; such
        // a byte falls to the last branch and goes out as its own value. Worked case: C3 A9 gives
        // (3 << 6) | 0x29 = 0xE9.
        if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
            cp = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F);
            i += 2;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            // The 0x3F masks also remove the sign extension of a negative char. E2 82 AC gives
            // 0x2000 | 0x80 | 0x2C = 0x20AC.
            cp = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            i += 3;
        } else {
            ++i;
        }
        put_u16(out, (uint16_t)cp);
    }
    return out;
}
// The 32-bit prefix counts UTF-16 code units, not bytes: "Data" writes 4 and then 8 bytes. An
// empty string writes just a zero count, which differs from the null string (count 0xFFFFFFFF)
// used for a name's comment.
inline void put_wide(std::string& s, const std::string& text) {
    std::string u = utf16le(text);
    put_u32(s, (uint32_t)(u.size() / 2));
    s += u;
}

// Frames a body as type, size, body. Both numbers go out seven bits at a time, low bits first,
// with 0x80 set while more bytes follow: type 427 becomes AB 03, and a size of 300 becomes AC 02.
// The do loops make sure a zero still takes one byte, which row headers (type 0) and empty bodies
// depend on.
inline std::string xlsb_record(uint32_t type, const std::string& body) {
    std::string r;
    do {
        uint8_t b = type & 0x7F;
        type >>= 7;
        put_u8(r, b | (type ? 0x80 : 0));
    } while (type);
    uint32_t size = (uint32_t)body.size();
    do {
        uint8_t b = size & 0x7F;
        size >>= 7;
        put_u8(r, b | (size ? 0x80 : 0));
    } while (size);
    return r + body;
}

// ---------------------------------------------------------------- formula tokens (BIFF12)

enum : uint8_t {
    // The unnumbered entries count up from 0x03, so their order is part of the format: PTG_MUL is
    // 0x05 and PTG_NE is 0x0E. Inserting one in the middle would shift all that follow it.
    PTG_ADD = 0x03, PTG_SUB, PTG_MUL, PTG_DIV, PTG_POWER, PTG_CONCAT, PTG_LT, PTG_LE, PTG_EQ, PTG_GE, PTG_GT, PTG_NE,
    PTG_UMINUS = 0x13, PTG_PERCENT = 0x14, PTG_PAREN = 0x15, PTG_MISSARG = 0x16,
};

// Operators are a bare id byte with no operands inside. Formulas are postfix, so the caller
// concatenates the operands first and the operator last.
inline std::string ptg_op(uint8_t id) { return std::string(1, char(id)); }
// Holds 0 to 65535 only. A negative or fractional constant needs ptg_num, or PTG_UMINUS after the
// operand.
inline std::string ptg_int(uint16_t v) {
    std::string s(1, char(0x1E));
    put_u16(s, v);
    return s;
}
inline std::string ptg_num(double v) {
    std::string s(1, char(0x1F));
    put_f64(s, v);
    return s;
}
// The length here is a 16-bit count of code units, where put_wide uses 32 bits, so the two can't
// be swapped.
inline std::string ptg_str(const std::string& text) {
    std::string u = utf16le(text);
    std::string s(1, char(0x17));
    put_u16(s, (uint16_t)(u.size() / 2));
    return s + u;
}
inline std::string ptg_bool(bool v) { return std::string{char(0x1D), char(v ? 1 : 0)}; }
inline std::string ptg_err(uint8_t code) { return std::string{char(0x1C), char(code)}; }
// Packs the column into the low 14 bits (0 to 16383), with bit 14 for a relative column and bit 15
// for a relative row. Column 1 with both relative is 0xC001. The row's own flag lives here because
// the row is written separately as a full 32-bit number.
inline uint16_t ptg_col_word(uint32_t col, bool row_rel, bool col_rel) {
    return uint16_t((col & 0x3FFF) | (col_rel ? 0x4000 : 0) | (row_rel ? 0x8000 : 0));
}
// A value-class reference (0x44), relative unless told otherwise.
inline std::string ptg_ref(uint32_t row, uint32_t col, bool row_rel = true, bool col_rel = true, uint8_t id = 0x44) {
    // The relative flags only mark the reference; row and column are still the zero-based position
    // of the target, not offsets. The token is seven bytes: id, row, column word.
    std::string s(1, char(id));
    put_u32(s, row);
    put_u16(s, ptg_col_word(col, row_rel, col_rel));
    return s;
}
// A reference-class area (0x25).
inline std::string ptg_area(uint32_t r1, uint32_t c1, uint32_t r2, uint32_t c2, bool rel = true, uint8_t id = 0x25) {
    std::string s(1, char(id));
    // Both rows come before both columns, although the parameters arrive as corner pairs. One rel
    // flag covers all four coordinates.
    put_u32(s, r1);
    put_u32(s, r2);
    put_u16(s, ptg_col_word(c1, rel, rel));
    put_u16(s, ptg_col_word(c2, rel, rel));
    return s;
}
// RefN: offsets from the cell the shared formula is read at.
inline std::string ptg_refn(int32_t drow, int32_t dcol) {
    std::string s(1, char(0x4C));
    // Negative offsets are stored in two's complement: a row offset of -1 is FFFFFFFF, and a
    // column offset of -1 is cut to 14 bits, 0x3FFF, which with both flags gives the word 0xFFFF.
    put_u32(s, (uint32_t)drow);
    put_u16(s, ptg_col_word((uint32_t)dcol & 0x3FFF, true, true));
    return s;
}
// ixti indexes the external-sheet table that xlsb_workbook_part writes. Entry i there covers just
// sheet i, so the zero-based sheet index can be passed directly, provided XlsbBook::externals is
// left on.
inline std::string ptg_ref3d(uint16_t ixti, uint32_t row, uint32_t col) {
    std::string s(1, char(0x5A));
    put_u16(s, ixti);
    put_u32(s, row);
    put_u16(s, ptg_col_word(col, true, true));
    return s;
}
// Carries no argument count, so it suits functions whose arity is fixed; ptg_funcvar puts the
// count ahead of the function number.
inline std::string ptg_func(uint16_t number) {
    std::string s(1, char(0x41));
    put_u16(s, number);
    return s;
}
inline std::string ptg_funcvar(uint8_t argc, uint16_t number) {
    std::string s(1, char(0x42));
    put_u8(s, argc);
    put_u16(s, number);
    return s;
}
inline std::string ptg_name(uint32_t index) {
    std::string s(1, char(0x43));
    put_u32(s, index);
    return s;
}
// Built from a character list because the last two bytes are zero, and a string literal would end
// at the first of them. It sums the single operand that precedes it.
inline std::string ptg_attr_sum() { return std::string{char(0x19), char(0x10), 0, 0}; }
// A lone PtgExp pointing at an anchor; BIFF12 keeps the column in the extra data.
inline std::string ptg_exp(uint32_t row) {
    std::string s(1, char(0x01));
    put_u32(s, row);
    return s;
}

// ---------------------------------------------------------------- book

struct XlsbCellRecord {
    // Kept outside the record because a cell body holds only its column. xlsb_sheet_part compares
    // this value to decide when a new row header is due.
    uint32_t row;
    // Already framed with type and size, so it is copied to the sheet as is.
    std::string record;
};

struct XlsbSheet {
    std::string name;
    uint32_t state = 0;  // 0 visible, 1 hidden, 2 very hidden
    // Becomes the part's directory under xl/. The exact value "chartsheets" also switches the
    // relationship and content type in xlsb_book_bytes; the sheet's records are built the same way
    // either way.
    std::string folder = "worksheets";
    std::string views;  // records between BeginSheet and BeginSheetData (xlsb_pane)
    // Written in insertion order with no sorting, so callers must also add the cells of a row in
    // the column order they want. Going back to an earlier row would emit a second header for it.
    std::vector<XlsbCellRecord> cells;  // rows in ascending order
};

// A defined name: itab 0xFFFFFFFF for the workbook's, else the 0-based sheet it belongs to.
struct XlsbName {
    // rgce is the token string built by the ptg_ helpers, without any length; the workbook writer
    // adds that.
    std::string name, rgce;
    uint32_t itab = 0xFFFFFFFFu;
    bool hidden = false;
    bool builtin = false;
};

struct XlsbBook {
    std::vector<XlsbSheet> sheets;
    // Shared strings, addressed by position from xlsb_isst. Duplicates are kept as separate
    // entries, so indexes match the order of insertion.
    std::vector<std::string> strings;
    // Custom number formats (id, code) and the number format of each cell format.
    std::vector<std::pair<uint16_t, std::string>> formats;
    // A cell's style is an index into this list, not a format id. The initial entry makes the
    // default style 0 valid and maps it to number format 0.
    std::vector<uint16_t> cell_formats = {0};
    bool date1904 = false;
    std::vector<XlsbName> names;
    bool externals = true;  // the self supbook and one external-sheet entry per sheet
};

// The reference points into a vector, so adding another sheet may move the storage and leave
// earlier references dangling. Finish one sheet before adding the next, or fetch it again through
// b.sheets.
inline XlsbSheet& xlsb_sheet(XlsbBook& b, const std::string& name) {
    b.sheets.emplace_back();
    b.sheets.back().name = name;
    return b.sheets.back();
}

// The eight bytes that open each cell record: column, then the style in the low 24 bits of a word
// whose top byte stays zero.
inline std::string xlsb_cell_head(uint32_t col, uint32_t style) {
    std::string s;
    put_u32(s, col);
    put_u32(s, style & 0xFFFFFF);
    return s;
}
// Follows the cached value in a formula cell: 16 bits of flags, then the tokens and the extra
// data, each after its byte length. Both lengths are written even when empty. A reference, an
// integer and an operator make 7 + 3 + 1 = 11 token bytes, so a tail of 21 bytes.
inline std::string xlsb_formula_tail(const std::string& rgce, const std::string& rgcb) {
    std::string s;
    put_u16(s, 0);
    put_u32(s, (uint32_t)rgce.size());
    s += rgce;
    put_u32(s, (uint32_t)rgcb.size());
    return s + rgcb;
}
inline void xlsb_add(XlsbSheet& s, uint32_t row, std::string record) { s.cells.push_back({row, std::move(record)}); }

inline void xlsb_real(XlsbSheet& s, uint32_t r, uint32_t c, double v, uint32_t style = 0) {
    std::string b = xlsb_cell_head(c, style);
    put_f64(b, v);
    xlsb_add(s, r, xlsb_record(5, b));
}
// rk is the already encoded 32-bit value and is stored untouched; no conversion from a double
// happens here.
inline void xlsb_rk(XlsbSheet& s, uint32_t r, uint32_t c, uint32_t rk, uint32_t style = 0) {
    std::string b = xlsb_cell_head(c, style);
    put_u32(b, rk);
    xlsb_add(s, r, xlsb_record(2, b));
}
inline void xlsb_text(XlsbSheet& s, uint32_t r, uint32_t c, const std::string& t) {
    std::string b = xlsb_cell_head(c, 0);
    put_wide(b, t);
    xlsb_add(s, r, xlsb_record(6, b));
}
// Stores only the index, which isn't checked against the book's strings, so the caller must fill
// XlsbBook::strings to match. xlsb_text keeps the text in the cell instead.
inline void xlsb_isst(XlsbSheet& s, uint32_t r, uint32_t c, uint32_t i) {
    std::string b = xlsb_cell_head(c, 0);
    put_u32(b, i);
    xlsb_add(s, r, xlsb_record(7, b));
}
inline void xlsb_bool(XlsbSheet& s, uint32_t r, uint32_t c, bool v) {
    std::string b = xlsb_cell_head(c, 0);
    put_u8(b, v);
    xlsb_add(s, r, xlsb_record(4, b));
}
inline void xlsb_error(XlsbSheet& s, uint32_t r, uint32_t c, uint8_t code) {
    std::string b = xlsb_cell_head(c, 0);
    put_u8(b, code);
    xlsb_add(s, r, xlsb_record(3, b));
}
// v is the cached result and is never computed from the tokens, so a test may give the two
// different values. The record is the cell head, the value, then the formula tail; the string,
// bool and error variants differ only in type and value.
inline void xlsb_formula_num(XlsbSheet& s, uint32_t r, uint32_t c, double v, const std::string& rgce,
                             const std::string& rgcb = "", uint32_t style = 0) {
    std::string b = xlsb_cell_head(c, style);
    put_f64(b, v);
    xlsb_add(s, r, xlsb_record(9, b + xlsb_formula_tail(rgce, rgcb)));
}
inline void xlsb_formula_str(XlsbSheet& s, uint32_t r, uint32_t c, const std::string& v, const std::string& rgce) {
    std::string b = xlsb_cell_head(c, 0);
    put_wide(b, v);
    xlsb_add(s, r, xlsb_record(8, b + xlsb_formula_tail(rgce, "")));
}
inline void xlsb_formula_bool(XlsbSheet& s, uint32_t r, uint32_t c, bool v, const std::string& rgce) {
    std::string b = xlsb_cell_head(c, 0);
    put_u8(b, v);
    xlsb_add(s, r, xlsb_record(10, b + xlsb_formula_tail(rgce, "")));
}
inline void xlsb_formula_err(XlsbSheet& s, uint32_t r, uint32_t c, uint8_t code, const std::string& rgce) {
    std::string b = xlsb_cell_head(c, 0);
    put_u8(b, code);
    xlsb_add(s, r, xlsb_record(11, b + xlsb_formula_tail(rgce, "")));
}
// A cell of a shared formula or array anchored at (ar, ac).
inline void xlsb_formula_exp(XlsbSheet& s, uint32_t r, uint32_t c, double v, uint32_t ar, uint32_t ac) {
    std::string extra;
    // The anchor is split in two: its row travels inside the token, its column as the four bytes
    // of extra data after it.
    put_u32(extra, ac);
    xlsb_formula_num(s, r, c, v, ptg_exp(ar), extra);
}
// Takes and writes both rows before both columns, unlike the row, column order of the cell
// helpers, so a swapped call still compiles.
inline std::string xlsb_rfx(uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2) {
    std::string s;
    put_u32(s, r1);
    put_u32(s, r2);
    put_u32(s, c1);
    put_u32(s, c2);
    return s;
}
// Must follow the anchor cell's record.
inline void xlsb_shared(XlsbSheet& s, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2, const std::string& rgce) {
    std::string b = xlsb_rfx(r1, r2, c1, c2);
    put_u32(b, (uint32_t)rgce.size());
    b += rgce;
    put_u32(b, 0);
    // Filed under the first row, which is the anchor's, so that it lands straight after the anchor
    // cell without opening a new row header.
    xlsb_add(s, r1, xlsb_record(427, b));
}
// The same layout as xlsb_shared with one flags byte between the range and the token length. It
// too goes in directly after its anchor cell, since records keep the order they were added in.
inline void xlsb_array(XlsbSheet& s, uint32_t r1, uint32_t r2, uint32_t c1, uint32_t c2, const std::string& rgce) {
    std::string b = xlsb_rfx(r1, r2, c1, c2);
    put_u8(b, 0);
    put_u32(b, (uint32_t)rgce.size());
    b += rgce;
    put_u32(b, 0);
    xlsb_add(s, r1, xlsb_record(426, b));
}

// The sheet's views with one pane: BeginWsViews (133), BeginWsView (137: flags u16, view
// kind u32, top row u32, left column u32, header colour u8, two reserved fields u8 and u16,
// four zooms u16, workbook view u32), Pane (151: x f64, y f64, top row u32, left column
// u32, active pane u32, flags u8 with bit 0 frozen and bit 1 frozen without a split),
// EndWsView (138), EndWsViews (134). Frozen, x and y count columns and rows; else twips.
inline void xlsb_pane(XlsbSheet& s, double x, double y, uint32_t top_row, uint32_t left_col, uint32_t active,
                      bool frozen) {
    std::string v;
    put_u16(v, 0x0034);  // grid lines, headings, zeros
    put_u32(v, 0);
    put_u32(v, 0);
    put_u32(v, 0);
    put_u8(v, 64);
    put_u8(v, 0);
    put_u16(v, 0);
    // Only the first of the four zooms is given, as 100; the rest are left at zero.
    for (int i = 0; i < 4; ++i) put_u16(v, i == 0 ? 100 : 0);
    put_u32(v, 0);
    std::string p;
    put_f64(p, x);
    put_f64(p, y);
    put_u32(p, top_row);
    put_u32(p, left_col);
    put_u32(p, active);
    // 3 sets both bits, frozen and frozen without a split; 0 leaves an ordinary split pane, whose
    // x and y are then twips.
    put_u8(p, frozen ? 3 : 0);
    // Assigns rather than appends, so a second call replaces the first pane. The closing records
    // mirror the opening ones, innermost first.
    s.views = xlsb_record(133, "") + xlsb_record(137, v) + xlsb_record(151, p) + xlsb_record(138, "") + xlsb_record(134, "");
}

// Wraps the sheet in its begin and end records, with the views ahead of the cell data. A sheet
// without cells still gets an empty data block.
inline std::string xlsb_sheet_part(const XlsbSheet& s) {
    std::string out = xlsb_record(129, "");
    out += s.views;
    out += xlsb_record(145, "");
    bool have_row = false;
    uint32_t row = 0;
    for (const XlsbCellRecord& c : s.cells) {
        // have_row is needed because row starts at 0: without it, cells in row 0 would get no
        // header. Cells in rows 0, 0 and 2 produce headers before the first and the third.
        if (!have_row || c.row != row) {
            std::string h;
            put_u32(h, c.row);
            put_u32(h, 0);
            put_u16(h, 300);
            put_u8(h, 0);
            put_u8(h, 0);
            put_u8(h, 0);
            put_u32(h, 0);
            out += xlsb_record(0, h);
            have_row = true;
            row = c.row;
        }
        out += c.record;
    }
    out += xlsb_record(146, "");
    return out + xlsb_record(130, "");
}

inline std::string xlsb_workbook_part(const XlsbBook& b) {
    std::string out = xlsb_record(131, "");
    std::string prop;
    // The first property word carries only the date system flag: 1 selects the 1904 base.
    put_u32(prop, b.date1904 ? 1 : 0);
    put_u32(prop, 0);
    put_u32(prop, 0);
    out += xlsb_record(153, prop);
    out += xlsb_record(143, "");
    for (size_t i = 0; i < b.sheets.size(); ++i) {
        std::string sh;
        put_u32(sh, b.sheets[i].state);
        // Sheet ids start at 1. The relationship id below uses the same number and must match the
        // one xlsb_book_bytes gives the part, or the sheet can't be found.
        put_u32(sh, (uint32_t)i + 1);
        put_wide(sh, "rId" + std::to_string(i + 1));
        put_wide(sh, b.sheets[i].name);
        out += xlsb_record(156, sh);
    }
    out += xlsb_record(144, "");
    if (b.externals) {
        out += xlsb_record(353, "");
        out += xlsb_record(357, "");
        std::string x;
        put_u32(x, (uint32_t)b.sheets.size());
        for (size_t i = 0; i < b.sheets.size(); ++i) {
            // Each entry is a supporting-book index followed by first and last sheet. Book 0 is
            // the workbook itself, and equal ends make entry i refer to sheet i alone.
            put_u32(x, 0);
            put_u32(x, (uint32_t)i);
            put_u32(x, (uint32_t)i);
        }
        out += xlsb_record(362, x);
        out += xlsb_record(354, "");
    }
    // BrtName: flags (bit 0 hidden, bit 5 built in), shortcut key, itab, name, formula
    // (cce, rgce, cb, no rgcb), comment (a null wide string).
    for (const XlsbName& name : b.names) {
        std::string n;
        // The built-in flag only sets its bit; the name text is written exactly as the caller gave
        // it.
        put_u32(n, (name.hidden ? 1u : 0u) | (name.builtin ? 0x20u : 0u));
        put_u8(n, 0);
        put_u32(n, name.itab);
        put_wide(n, name.name);
        put_u32(n, (uint32_t)name.rgce.size());
        n += name.rgce;
        put_u32(n, 0);
        put_u32(n, 0xFFFFFFFFu);  // no comment
        out += xlsb_record(39, n);
    }
    return out + xlsb_record(132, "");
}

inline std::string xlsb_styles_part(const XlsbBook& b) {
    std::string out = xlsb_record(278, "");
    std::string n;
    // The count must equal the number of records that follow. With no custom formats the block is
    // still written, holding a count of zero.
    put_u32(n, (uint32_t)b.formats.size());
    out += xlsb_record(615, n);
    for (const auto& [id, code] : b.formats) {
        std::string f;
        put_u16(f, id);
        put_wide(f, code);
        out += xlsb_record(44, f);
    }
    out += xlsb_record(616, "");
    // Builds one format record. Only the parent and the number format vary; the other fields stay
    // zero.
    auto xf = [](uint16_t parent, uint16_t fmt) {
        std::string x;
        put_u16(x, parent);
        put_u16(x, fmt);
        put_u16(x, 0);  // font
        put_u16(x, 0);  // fill
        put_u16(x, 0);  // border
        put_u8(x, 0);
        put_u8(x, 0);
        put_u16(x, 0);
        put_u8(x, 0);
        put_u8(x, 0);
        return xlsb_record(47, x);
    };
    // The put_ helpers append, so the buffer must be emptied before each new count, or the old
    // bytes would stay in front.
    n.clear();
    put_u32(n, 1);
    // A single parent format, marked with 0xFFFF as having no parent of its own. The cell formats
    // below name it as parent 0, so this block has to hold at least that one entry.
    out += xlsb_record(626, n) + xf(0xFFFF, 0) + xlsb_record(627, "");
    n.clear();
    put_u32(n, (uint32_t)b.cell_formats.size());
    out += xlsb_record(617, n);
    for (uint16_t f : b.cell_formats) out += xf(0, f);
    out += xlsb_record(618, "");
    return out + xlsb_record(279, "");
}

inline std::string xlsb_strings_part(const XlsbBook& b) {
    std::string n;
    // Two counts, total uses and distinct strings. Both get the list size; references from cells
    // are not tallied.
    put_u32(n, (uint32_t)b.strings.size());
    put_u32(n, (uint32_t)b.strings.size());
    std::string out = xlsb_record(159, n);
    for (const std::string& s : b.strings) {
        std::string item;
        // Zero flags mark a plain string, with no formatting runs or phonetic data after the text.
        put_u8(item, 0);
        put_wide(item, s);
        out += xlsb_record(19, item);
    }
    return out + xlsb_record(160, "");
}

// Parts may be replaced or dropped through `replace` (name, bytes; empty bytes drop it).
inline std::string xlsb_book_bytes(const XlsbBook& b, const std::vector<std::pair<std::string, std::string>>& replace = {}) {
    std::vector<std::pair<std::string, std::string>> parts;
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/>";
    std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const std::string rt = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The number i + 1 ties together the part name, the relationship id and the id in the workbook
    // part, so all three must be changed together.
    for (size_t i = 0; i < b.sheets.size(); ++i) {
        std::string part = b.sheets[i].folder + "/sheet" + std::to_string(i + 1) + ".bin";
        bool chart = b.sheets[i].folder == "chartsheets";
        rels += "<Relationship Id=\"rId" + std::to_string(i + 1) + "\" Type=\"" + rt + (chart ? "chartsheet" : "worksheet") +
                "\" Target=\"" + part + "\"/>";
        types += "<Override PartName=\"/xl/" + part + "\" ContentType=\"application/vnd.ms-excel." +
                 (chart ? "chartsheet" : "worksheet") + "\"/>";
        parts.push_back({"xl/" + part, xlsb_sheet_part(b.sheets[i])});
    }
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rt + "styles\" Target=\"styles.bin\"/>";
    types += "<Override PartName=\"/xl/styles.bin\" ContentType=\"application/vnd.ms-excel.styles\"/>";
    parts.push_back({"xl/styles.bin", xlsb_styles_part(b)});
    // With no shared strings the part, its relationship and its content type are all left out
    // together, so nothing points at a part that isn't there.
    if (!b.strings.empty()) {
        rels += "<Relationship Id=\"rIdT\" Type=\"" + rt + "sharedStrings\" Target=\"sharedStrings.bin\"/>";
        types += "<Override PartName=\"/xl/sharedStrings.bin\" ContentType=\"application/vnd.ms-excel.sharedStrings\"/>";
        parts.push_back({"xl/sharedStrings.bin", xlsb_strings_part(b)});
    }
    rels += "</Relationships>";
    types += "<Override PartName=\"/xl/workbook.bin\" ContentType=\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\"/></Types>";
    parts.push_back({"xl/workbook.bin", xlsb_workbook_part(b)});
    parts.push_back({"xl/_rels/workbook.bin.rels", rels});
    parts.push_back({"[Content_Types].xml", types});
    parts.push_back({"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                    "<Relationship Id=\"rId1\" Type=\"" + rt + "officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>"});
    ZipWriter w;
    for (auto& [name, data] : parts) {
        bool dropped = false;
        // Names must match in full, such as "xl/workbook.bin"; an entry matching no part is
        // ignored, so this can't add new ones. Dropping a part leaves its relationship and content
        // type in place, which lets a test build a package with a dangling reference. If a name is
        // listed twice, the last non-empty bytes win, but one empty entry drops the part
        // regardless of order.
        for (const auto& [rn, rd] : replace)
            if (rn == name) {
                if (rd.empty()) dropped = true;
                else data = rd;
            }
        if (!dropped) zip_writer_add(w, name, data);
    }
    std::string out, error;
    zip_writer_finish(w, out, &error);
    return out;
}
