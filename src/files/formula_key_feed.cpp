// formula_key_feed.cpp: a one-sheet book's formula map keyed on a thread while its values are read.
//
// Index:
//   the values' side
//   count_formula_tags
//   run_formula_key_feed
#include "files/formula_key_feed.h"

#include <cstring>

#include "files/load_stages.h"

// ---------------------------------------------------------------- the values' side

void feed_part(FormulaKeyFeed& feed, std::string_view inflated) {
    std::lock_guard lock(feed.mutex);
    feed.part = inflated;
    feed.part_known = true;
    feed.changed.notify_all();
}

void feed_origin(FormulaKeyFeed& feed, uint32_t row, uint32_t col) {
    std::lock_guard lock(feed.mutex);
    feed.origin_row = row;
    feed.origin_col = col;
    feed.have_origin = true;
    feed.changed.notify_all();
}

void feed_cells(FormulaKeyFeed& feed, std::vector<uint64_t>&& cells) {
    std::lock_guard lock(feed.mutex);
    feed.pieces.push_back(std::move(cells));
    feed.changed.notify_all();
}

void feed_finish(FormulaKeyFeed& feed) {
    std::lock_guard lock(feed.mutex);
    feed.finished = true;
    feed.changed.notify_all();
}

// ---------------------------------------------------------------- count_formula_tags

// "<f>", "<f " and "<f/": an unprefixed formula element. Other spellings make the count
// differ from the cells met, and the guess is dropped. Found by their 'f', a letter far
// rarer in cell data than '<'.
static size_t count_formula_tags(std::string_view text) {
    if (text.size() < 3) return 0;
    size_t n = 0;
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size() - 1;  // room for the byte after the 'f'
    while (p < end) {
        const char* f = (const char*)std::memchr(p, 'f', (size_t)(end - p));
        if (!f) break;
        if (formula_tag_at(f)) ++n;
        p = f + 1;
    }
    return n;
}

// ---------------------------------------------------------------- run_formula_key_feed

void run_formula_key_feed(FormulaKeyFeed& feed, uint32_t header_rows, InflatedParts* held) {
    StageScope stage(LOAD_ROAD_VALUES, LOAD_STAGE_STORAGE);
    InflatedPartsRoad road{held};
    std::string_view part;
    {
        std::unique_lock lock(feed.mutex);
        feed.changed.wait(lock, [&] { return (feed.part_known && feed.have_origin) || feed.finished; });
        if (!feed.part_known || !feed.have_origin || feed.part.empty()) return;
        part = feed.part;
        feed.keyed_row = feed.origin_row + header_rows;
        feed.keyed_col = feed.origin_col;
    }
    feed.tags = count_formula_tags(part);
    road.leave();
    if (feed.tags == 0) return;
    // As prepared_formulas_to_map sizes it for the whole range.
    feed.map.reserve(feed.tags);
    feed.cells.reserve(feed.tags);
    feed.slots.reserve(feed.tags);
    size_t taken = 0;
    for (;;) {
        std::vector<uint64_t> piece;
        {
            std::unique_lock lock(feed.mutex);
            feed.changed.wait(lock, [&] { return feed.pieces.size() > taken || feed.finished; });
            if (feed.pieces.size() == taken) break;
            piece = std::move(feed.pieces[taken++]);
        }
        for (uint64_t c : piece) {
            // More cells than tags: the map would have been sized otherwise.
            if (feed.cells.size() == feed.tags) return;
            const uint32_t row = (uint32_t)(c >> 32), col = (uint32_t)c;
            feed.cells.push_back(c);
            feed.slots.push_back(row < feed.keyed_row || col < feed.keyed_col
                                     ? nullptr
                                     : &feed.map[CellKey{row - feed.keyed_row, col - feed.keyed_col}]);
        }
    }
    feed.keyed = true;
}
