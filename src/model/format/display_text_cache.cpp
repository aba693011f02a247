// display_text_cache.cpp: the per-sheet display-text cache.
//
// Index:
//   no_text_cache_flag
//   cached_display_text
//   grid_cell_text
#include "model/format/display_text_cache.h"

#include <cstdio>
#include <cstdlib>

#include "model/format/cell_style.h"
#include "model/format/display_text.h"
#include "model/sheet.h"

// ---------------------------------------------------------------------------
// no_text_cache_flag

static bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        // The lead byte's high bits give the sequence length; a stray continuation byte or 0xF8
        // and above gives 0 and is rejected.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if (((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
        unsigned char c1 = n > 1 ? (unsigned char)s[i + 1] : 0;
        if (n == 2 && c < 0xC2) return false;
        // Refuses overlong three-byte forms (after 0xE0) and the surrogates U+D800 to U+DFFF
        // (after 0xED).
        if (n == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return false;
        // Refuses overlong four-byte forms and code points above U+10FFFF.
        if (n == 4 && (c > 0xF4 || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) return false;
        i += n;
    }
    return true;
}

bool text_cache_disabled_by(const char* env_value) { return env_value && valid_utf8(env_value); }

bool no_text_cache_flag() {
    static const bool flag = text_cache_disabled_by(std::getenv("QX_NO_TEXT_CACHE"));
    return flag;
}

// ---------------------------------------------------------------------------
// cached_display_text

[[noreturn]] static void fatal_paint_thread_only() {
    std::fputs("paint-thread only\n", stderr);
    std::abort();
}

SharedText cached_display_text(const Sheet& sheet, uint64_t row, uint64_t col, const Cell& cell,
                               const NumberFormat& format) {
    // Cache keys are 32-bit, so larger coordinates are formatted directly; wrapped keys would
    // share another cell's entry.
    if (no_text_cache_flag() || row > UINT32_MAX || col > UINT32_MAX)
        return make_shared_text(format_cell_display(sheet.custom_formats, cell, format));
    GuardedDisplayTextCache& guarded = sheet.display_text_cache;
    std::unique_lock<std::mutex> lock;
    try {
        lock = std::unique_lock<std::mutex>(guarded.mutex);
    } catch (...) {
        fatal_paint_thread_only();
    }
    if (guarded.poisoned) fatal_paint_thread_only();
    DisplayTextCache& cache = guarded.cache;
    CellKey key{(uint32_t)row, (uint32_t)col};
    // A changed sheet generation makes every entry stale, so the other branch clears them and
    // takes the new stamp before anything is stored.
    if (cache.stamp == sheet.generation) {
        auto it = cache.entries.find(key);
        // The key holds only the position, so the format must match too; a cell seen under another
        // format counts as a miss and its entry is overwritten below.
        if (it != cache.entries.end() && number_formats_equal(it->second.format, format)) return it->second.text;
        // Swapping with a temporary map releases the old storage when the temporary dies.
        if (cache.entries.size() >= k_display_text_cache_cap) CellKeyMap<DisplayTextEntry>().swap(cache.entries);
    } else {
        cache.entries.clear();
        cache.stamp = sheet.generation;
    }
    // If formatting or inserting throws, the flag stays set while the lock is released, and the
    // next call that reaches the cache aborts. It must be cleared only after the insert.
    guarded.poisoned = true;
    SharedText text = make_shared_text(format_cell_display(sheet.custom_formats, cell, format));
    cache.entries.insert_or_assign(key, DisplayTextEntry{format, text});
    guarded.poisoned = false;
    return text;
}

// ---------------------------------------------------------------------------
// grid_cell_text

GridCellText grid_cell_text(const Sheet& sheet, uint64_t row, uint64_t col) {
    if (row >= sheet.grid.size() || col >= sheet.grid[row].size()) {
        // One shared empty text serves all places outside the grid, which never enter the cache.
        static const SharedText empty = make_shared_text(std::string());
        return GridCellText{empty, false};
    }
    const Cell& cell = sheet.grid[row][col];
    // The format is resolved on each call, before the cache is consulted, so the lookup can
    // compare it with the entry's format.
    NumberFormat format = effective_number_format(sheet, row, col);
    return GridCellText{cached_display_text(sheet, row, col, cell, format), cell.kind == CellKind::Text};
}
