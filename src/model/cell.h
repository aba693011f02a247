// cell.h: the stored cell, its key and the small records built on it.
//
// Index:
//   SharedText
//   Cell          a 16-byte tagged value: Empty, Number, DateTime, Text, Bool
//   CellKey       (row, column) grid indexes with the program's own hash
//   CellKeyMap, CellKeySet
//   CellState     a cell with its formula text and style: the unit of undo
//   Selection
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/cell_key.h"
#include "model/cell_key_map.h"
#include "model/format/cell_style.h"
#include "model/rgba.h"

// Formula texts and display texts are shared immutable strings.
using SharedText = std::shared_ptr<const std::string>;
inline SharedText make_shared_text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

enum class CellKind : uint8_t { Empty = 0, Number = 1, DateTime = 2, Text = 3, Bool = 4 };

// Dense grid element. Text is one heap block holding its length and bytes,
// so an Empty or numeric cell costs 16 bytes and no allocation.
struct Cell {
    CellKind kind = CellKind::Empty;
    union {
        double number;
        bool boolean;
        char* text_block;  // [uint32 length][bytes], exact size
    };

    Cell() : number(0) {}
    ~Cell() { release(); }
    Cell(const Cell& o) : kind(CellKind::Empty), number(0) { copy_from(o); }
    Cell(Cell&& o) noexcept : kind(o.kind), number(0) {
        std::memcpy(static_cast<void*>(&number), static_cast<const void*>(&o.number), sizeof(double));
        o.kind = CellKind::Empty;
        o.number = 0;
    }
    Cell& operator=(const Cell& o) {
        if (this != &o) { release(); copy_from(o); }
        return *this;
    }
    Cell& operator=(Cell&& o) noexcept {
        if (this != &o) {
            release();
            kind = o.kind;
            std::memcpy(static_cast<void*>(&number), static_cast<const void*>(&o.number), sizeof(double));
            o.kind = CellKind::Empty;
            o.number = 0;
        }
        return *this;
    }

    static Cell make_number(double v) { Cell c; c.kind = CellKind::Number; c.number = v; return c; }
    static Cell make_datetime(double v) { Cell c; c.kind = CellKind::DateTime; c.number = v; return c; }
    static Cell make_bool(bool v) { Cell c; c.kind = CellKind::Bool; c.number = 0; c.boolean = v; return c; }
    static Cell make_text(std::string_view s) {
        Cell c;
        c.kind = CellKind::Text;
        c.text_block = alloc_text(s);
        return c;
    }

    bool is_empty() const { return kind == CellKind::Empty; }
    std::string_view text() const {
        if (kind != CellKind::Text) return {};
        uint32_t n;
        std::memcpy(&n, text_block, 4);
        return std::string_view(text_block + 4, n);
    }

private:
    static char* alloc_text(std::string_view s) {
        uint32_t n = (uint32_t)s.size();
        char* p = new char[4 + (size_t)n];
        std::memcpy(p, &n, 4);
        if (n) std::memcpy(p + 4, s.data(), n);
        return p;
    }
    void release() {
        if (kind == CellKind::Text) delete[] text_block;
        kind = CellKind::Empty;
        number = 0;
    }
    void copy_from(const Cell& o) {
        kind = o.kind;
        if (o.kind == CellKind::Text) text_block = alloc_text(o.text());
        else std::memcpy(static_cast<void*>(&number), static_cast<const void*>(&o.number), sizeof(double));
    }
};
static_assert(sizeof(Cell) == 16);

// Bitwise for numbers (so NaN payloads and -0 count as changes), text by bytes.
bool cells_equal(const Cell& a, const Cell& b);

struct CellState {
    Cell cell;
    SharedText formula;                // null = no formula
    std::optional<CellStyle> style;    // absent = no style entry
};

struct Selection {
    uint64_t anchor_row = 0, anchor_col = 0;
    uint64_t cursor_row = 0, cursor_col = 0;
    friend bool operator==(const Selection&, const Selection&) = default;
};
