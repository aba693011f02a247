// display_text_cache.h: the per-sheet cache of display texts.
// Valid for the sheet generation it was stamped with; only the painting
// thread takes its lock.
#pragma once
#include <cstdint>
#include <mutex>

#include "model/cell.h"
#include "model/number_format.h"

struct DisplayTextEntry {
    NumberFormat format;
    SharedText text;
};

struct DisplayTextCache {
    uint64_t stamp = 0;
    CellKeyMap<DisplayTextEntry> entries;
};

// A copied sheet starts with an empty cache.
struct GuardedDisplayTextCache {
    std::mutex mutex;
    DisplayTextCache cache;
    GuardedDisplayTextCache() = default;
    GuardedDisplayTextCache(const GuardedDisplayTextCache&) {}
    GuardedDisplayTextCache& operator=(const GuardedDisplayTextCache&) {
        std::lock_guard<std::mutex> lock(mutex);
        cache = DisplayTextCache{};
        return *this;
    }
};
