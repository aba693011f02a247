// cell_key.h: a cell's (row, column) key and the program's own hash of it.
//
// Index:
//   CellKey, cell_key_hash, CellKeyHash
#pragma once
#include <cstddef>
#include <cstdint>

struct CellKey {
    uint32_t row = 0, col = 0;
    friend bool operator==(const CellKey&, const CellKey&) = default;
};

inline uint64_t cell_key_hash(CellKey k) {
    constexpr uint64_t K = 0x9e3779b97f4a7c15ull;
    uint64_t h = 0;
    h = (((h << 32) | (h >> 32)) ^ (uint64_t)k.row) * K;
    h = (((h << 32) | (h >> 32)) ^ (uint64_t)k.col) * K;
    return h;
}

struct CellKeyHash {
    size_t operator()(CellKey k) const { return (size_t)cell_key_hash(k); }
};

