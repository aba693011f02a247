// display_text_cache.h: the per-sheet cache of painted display texts.
//
// Index:
//   DisplayTextCache, GuardedDisplayTextCache
//   no_text_cache_flag
//   cached_display_text, grid_cell_text
//
// Entries are valid only for the sheet generation the cache was stamped with:
// one compare invalidates them all. Texts are shared and immutable, so the
// painter keeps them past the lock. Only the painting thread takes the lock.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "model/cell.h"
#include "model/format/number_format.h"

struct Sheet;

struct DisplayTextEntry {
    NumberFormat format;
    SharedText text;
};

// A miss at this many entries empties the cache and releases its storage.
constexpr size_t k_display_text_cache_cap = 16384;

struct DisplayTextCache {
    uint64_t stamp = 0;  // the sheet generation of the entries
    CellKeyMap<DisplayTextEntry> entries;
};

// A copied sheet starts with an empty cache.
struct GuardedDisplayTextCache {
    std::mutex mutex;
    DisplayTextCache cache;
    // Set while a holder formats a text; found set by the next holder only
    // when the previous one failed half-way.
    bool poisoned = false;
    GuardedDisplayTextCache() = default;
    GuardedDisplayTextCache(const GuardedDisplayTextCache&) {}
    // A move goes with its sheet, which nobody paints meanwhile, so the entries stay
    // valid and no lock is taken: growing a vector of sheets moves, never copies.
    GuardedDisplayTextCache(GuardedDisplayTextCache&& o) noexcept : cache(std::move(o.cache)), poisoned(o.poisoned) {
        o.cache.entries.clear();
    }
    GuardedDisplayTextCache& operator=(GuardedDisplayTextCache&& o) noexcept {
        cache = std::move(o.cache);
        poisoned = o.poisoned;
        o.cache.entries.clear();
        return *this;
    }
    GuardedDisplayTextCache& operator=(const GuardedDisplayTextCache&) {
        std::lock_guard<std::mutex> lock(mutex);
        cache = DisplayTextCache{};
        poisoned = false;
        return *this;
    }
};

// Whether QX_NO_TEXT_CACHE (any valid UTF-8 value, the empty one too) turns
// the cache off; read once per process.
bool no_text_cache_flag();
// The rule behind it, for one value of the variable (null: unset).
bool text_cache_disabled_by(const char* env_value);

// The display text of a cell under a format through the sheet's cache.
SharedText cached_display_text(const Sheet& sheet, uint64_t row, uint64_t col, const Cell& cell,
                               const NumberFormat& format);

struct GridCellText {
    SharedText text;
    bool is_text = false;  // the cell holds Text (left-aligned by default)
};
// The painted text of a grid cell under its effective number format.
GridCellText grid_cell_text(const Sheet& sheet, uint64_t row, uint64_t col);
