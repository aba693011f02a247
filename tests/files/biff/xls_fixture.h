// xls_fixture.h: small BIFF8 workbooks in a compound file, written by the tests' own
// code, so damaged and unusual files can be made byte by byte.
//
//   XlsBook b;  XlsBookSheet& s = xls_sheet(b, "Data");
//   s.records += xls_number(0, 0, 1.5);
//   std::string file = compound_file_bytes(xls_stream(b));
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "files/biff/xlsb_fixture.h"

inline std::string xls_record(uint16_t type, const std::string& body) {
    std::string r;
    put_u16(r, type);
    put_u16(r, (uint16_t)body.size());
    return r + body;
}
// An 8-bit string with a 16-bit count (XLUnicodeString, compressed).
inline std::string xls_string(const std::string& latin1) {
    std::string s;
    put_u16(s, (uint16_t)latin1.size());
    put_u8(s, 0);
    return s + latin1;
}
inline std::string xls_cell(uint16_t row, uint16_t col, uint16_t xf) {
    std::string s;
    put_u16(s, row);
    put_u16(s, col);
    put_u16(s, xf);
    return s;
}
inline std::string xls_number(uint16_t row, uint16_t col, double v, uint16_t xf = 0) {
    std::string b = xls_cell(row, col, xf);
    put_f64(b, v);
    return xls_record(0x0203, b);
}
inline std::string xls_rk(uint16_t row, uint16_t col, uint32_t rk, uint16_t xf = 0) {
    std::string b = xls_cell(row, col, xf);
    put_u32(b, rk);
    return xls_record(0x027E, b);
}
inline std::string xls_labelsst(uint16_t row, uint16_t col, uint32_t i) {
    std::string b = xls_cell(row, col, 0);
    put_u32(b, i);
    return xls_record(0x00FD, b);
}
inline std::string xls_boolerr(uint16_t row, uint16_t col, uint8_t v, bool error) {
    std::string b = xls_cell(row, col, 0);
    put_u8(b, v);
    put_u8(b, error);
    return xls_record(0x0205, b);
}
// value: 8 bytes, a number or a typed result (type, 0, value, 0, 0, 0, 0xFF, 0xFF).
inline std::string xls_formula_value(uint8_t type, uint8_t v) {
    return std::string{char(type), 0, char(v), 0, 0, 0, char(0xFF), char(0xFF)};
}
inline std::string xls_formula(uint16_t row, uint16_t col, const std::string& value, const std::string& rgce,
                               const std::string& rgcb = "", uint16_t xf = 0) {
    std::string b = xls_cell(row, col, xf) + value;
    put_u16(b, 0);
    put_u32(b, 0);
    put_u16(b, (uint16_t)rgce.size());
    return xls_record(0x0006, b + rgce + rgcb);
}
inline std::string xls_number_value(double v) {
    std::string s;
    put_f64(s, v);
    return s;
}
// BIFF8 tokens: 16-bit rows, 8-bit columns with the relative flags in the high bits.
inline std::string ptg8_ref(uint16_t row, uint16_t col, bool rel = true) {
    std::string s(1, char(0x44));
    put_u16(s, row);
    put_u16(s, uint16_t(col | (rel ? 0xC000 : 0)));
    return s;
}
inline std::string ptg8_refn(int16_t drow, int8_t dcol) {
    std::string s(1, char(0x4C));
    put_u16(s, (uint16_t)drow);
    put_u16(s, uint16_t((uint8_t)dcol | 0xC000));
    return s;
}
inline std::string ptg8_area(uint16_t r1, uint16_t c1, uint16_t r2, uint16_t c2, uint8_t id = 0x25) {
    std::string s(1, char(id));
    put_u16(s, r1);
    put_u16(s, r2);
    put_u16(s, uint16_t(c1 | 0xC000));
    put_u16(s, uint16_t(c2 | 0xC000));
    return s;
}
inline std::string ptg8_exp(uint16_t row, uint16_t col) {
    std::string s(1, char(0x01));
    put_u16(s, row);
    put_u16(s, col);
    return s;
}
inline std::string ptg8_str(const std::string& latin1) {
    return std::string{char(0x17), char(latin1.size()), 0} + latin1;
}

struct XlsBookSheet {
    std::string name;
    uint8_t state = 0, type = 0;  // BOUNDSHEET: hidden state, sheet type (2 chart)
    std::string records;          // between the sheet's BOF and EOF
};

struct XlsBook {
    std::vector<XlsBookSheet> sheets;
    std::vector<std::string> strings;                        // SST, 8-bit
    std::vector<std::pair<uint16_t, std::string>> formats;   // FORMAT id, code
    std::vector<uint16_t> xf_formats = {0};                  // one XF each
    bool date1904 = false;
    std::string globals_extra;  // records put before the SST
    uint16_t version = 0x0600;
};

inline XlsBookSheet& xls_sheet(XlsBook& b, const std::string& name) {
    b.sheets.emplace_back();
    b.sheets.back().name = name;
    return b.sheets.back();
}

inline std::string xls_bof(uint16_t version, uint16_t kind) {
    std::string b;
    put_u16(b, version);
    put_u16(b, kind);
    put_u32(b, 0);
    put_u32(b, 0);
    put_u32(b, 0);
    return xls_record(0x0809, b);
}

// The Workbook stream: globals, then each sheet's substream.
inline std::string xls_stream(const XlsBook& b) {
    std::string g = xls_bof(b.version, 0x0005);
    if (b.date1904) g += xls_record(0x0022, std::string("\x01\x00", 2));
    for (const auto& [id, code] : b.formats) {
        std::string f;
        put_u16(f, id);
        g += xls_record(0x041E, f + xls_string(code));
    }
    for (uint16_t fmt : b.xf_formats) {
        std::string x;
        put_u16(x, 0);
        put_u16(x, fmt);
        x += std::string(16, '\0');
        g += xls_record(0x00E0, x);
    }
    std::vector<size_t> offset_at;
    for (const XlsBookSheet& s : b.sheets) {
        std::string bs;
        put_u32(bs, 0);  // patched below
        put_u8(bs, s.state);
        put_u8(bs, s.type);
        put_u8(bs, (uint8_t)s.name.size());
        put_u8(bs, 0);
        bs += s.name;
        offset_at.push_back(g.size() + 4);
        g += xls_record(0x0085, bs);
    }
    std::string sup;
    put_u16(sup, (uint16_t)b.sheets.size());
    put_u16(sup, 0x0401);
    g += xls_record(0x01AE, sup);
    std::string ext;
    put_u16(ext, (uint16_t)b.sheets.size());
    for (size_t i = 0; i < b.sheets.size(); ++i) {
        put_u16(ext, 0);
        put_u16(ext, (uint16_t)i);
        put_u16(ext, (uint16_t)i);
    }
    // A record holds at most 8,224 bytes: the rest goes on in CONTINUE records.
    for (size_t at = 0; at < ext.size(); at += 8224) g += xls_record(at == 0 ? 0x0017 : 0x003C, ext.substr(at, 8224));
    g += b.globals_extra;
    if (!b.strings.empty()) {
        std::string sst;
        put_u32(sst, (uint32_t)b.strings.size());
        put_u32(sst, (uint32_t)b.strings.size());
        for (const std::string& s : b.strings) sst += xls_string(s);
        g += xls_record(0x00FC, sst);
    }
    g += xls_record(0x000A, "");
    for (size_t i = 0; i < b.sheets.size(); ++i) {
        uint32_t off = (uint32_t)g.size();
        for (int k = 0; k < 4; ++k) g[offset_at[i] + k] = char((off >> (8 * k)) & 0xFF);
        g += xls_bof(b.version, b.sheets[i].type == 2 ? 0x0020 : 0x0010);
        g += b.sheets[i].records;
        g += xls_record(0x000A, "");
    }
    return g;
}

// A compound file of 512-byte sectors holding one stream (padded to 4096 bytes so it
// lives in the FAT, not the mini stream): sectors 0..F-1 the FAT (F of them, as many as
// the stream needs, at most the header's 109), F the directory, F+1.. the stream.
inline std::string compound_file_bytes(std::string stream, const std::string& name = "Workbook") {
    if (stream.size() < 4096) stream.resize(4096, '\0');
    uint32_t n = (uint32_t)((stream.size() + 511) / 512);
    uint32_t fat_sectors = 1;
    while (fat_sectors * 128 < fat_sectors + 1 + n) ++fat_sectors;
    std::string h;
    const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    h.append(reinterpret_cast<const char*>(magic), 8);
    h += std::string(16, '\0');
    put_u16(h, 0x003E);
    put_u16(h, 3);
    put_u16(h, 0xFFFE);
    put_u16(h, 9);
    put_u16(h, 6);
    h += std::string(6, '\0');
    put_u32(h, 0);           // directory sectors
    put_u32(h, fat_sectors); // FAT sectors
    put_u32(h, fat_sectors); // directory start
    put_u32(h, 0);
    put_u32(h, 4096);        // mini stream cutoff
    put_u32(h, 0xFFFFFFFEu); // mini FAT start
    put_u32(h, 0);
    put_u32(h, 0xFFFFFFFEu); // DIFAT start
    put_u32(h, 0);
    for (uint32_t i = 0; i < 109; ++i) put_u32(h, i < fat_sectors ? i : 0xFFFFFFFFu);  // DIFAT: where the FAT is
    std::string fat;
    for (uint32_t i = 0; i < fat_sectors; ++i) put_u32(fat, 0xFFFFFFFDu);
    put_u32(fat, 0xFFFFFFFEu);
    const uint32_t first = fat_sectors + 1;
    for (uint32_t i = 0; i < n; ++i) put_u32(fat, i + 1 == n ? 0xFFFFFFFEu : first + i + 1);
    while (fat.size() < (size_t)fat_sectors * 512) put_u32(fat, 0xFFFFFFFFu);
    auto entry = [](const std::string& nm, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
        std::string e = utf16le(nm);
        e.resize(64, '\0');
        put_u16(e, nm.empty() ? 0 : uint16_t((nm.size() + 1) * 2));
        put_u8(e, type);
        put_u8(e, 1);
        put_u32(e, 0xFFFFFFFFu);
        put_u32(e, 0xFFFFFFFFu);
        put_u32(e, child);
        e += std::string(16 + 4 + 16, '\0');
        put_u32(e, start);
        put_u32(e, size);
        put_u32(e, 0);
        return e;
    };
    std::string dir = entry("Root Entry", 5, 1, 0xFFFFFFFEu, 0) + entry(name, 2, 0xFFFFFFFFu, first, (uint32_t)stream.size()) +
                      entry("", 0, 0xFFFFFFFFu, 0, 0) + entry("", 0, 0xFFFFFFFFu, 0, 0);
    stream.resize((size_t)n * 512, '\0');
    return h + fat + dir + stream;
}
