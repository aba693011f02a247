// formula_key_feed.h: a one-sheet book's formula map keyed on a thread while its values are read.
//
// Index:
//   FormulaKeyFeed                  what the values' pass hands over as it reads
//   feed_part, feed_origin, feed_cells, feed_finish   the values' side
//   run_formula_key_feed            the keying thread's body
//   formula_tag_at
//
// The map must be sized before its first key, so the thread counts the formula tags in
// the sheet's inflated text, then puts in the keys of the cells the values' pass meets,
// relative to the dimension's first cell. All of it is a guess: the load keeps the map
// only when the count, the origin and the cells turn out to be those of the range read.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "files/inflated_parts.h"
#include "model/sheet.h"

struct FormulaKeyFeed {
    std::mutex mutex;
    std::condition_variable changed;
    // The values' side, under the mutex.
    bool part_known = false;     // `part` is set: the inflated text, or empty when streamed
    std::string_view part;
    bool have_origin = false;
    uint32_t origin_row = 0, origin_col = 0;     // the dimension's first cell
    std::vector<std::vector<uint64_t>> pieces;   // cells met (row << 32 | col), in order
    bool finished = false;
    // The thread's result, read after its join.
    size_t tags = 0;                             // formula tags counted in the part
    uint32_t keyed_row = 0, keyed_col = 0;       // the origin the keys are relative to
    std::vector<uint64_t> cells;                 // every cell keyed, in order
    CellKeyMap<SharedText> map;
    std::vector<SharedText*> slots;              // per cell; null when above or left of the origin
    bool keyed = false;                          // the map holds the keys of `cells`
};

// Whether the 'f' at `f` opens an unprefixed formula tag ("<f>", "<f ", "<f/"): the formula
// elements the keying counts. The bytes either side of `f` must be readable.
inline bool formula_tag_at(const char* f) { return f[-1] == '<' && (f[1] == '>' || f[1] == ' ' || f[1] == '/'); }

// Each call may be skipped; a feed never told its part keys nothing.
void feed_part(FormulaKeyFeed& feed, std::string_view inflated);
void feed_origin(FormulaKeyFeed& feed, uint32_t row, uint32_t col);
void feed_cells(FormulaKeyFeed& feed, std::vector<uint64_t>&& cells);
void feed_finish(FormulaKeyFeed& feed);

// Keys until the feed is finished. `header_rows` is 1 when the first row becomes labels.
// The thread is a road of `held` (inflated_parts.h), entered before it starts: the part
// it counts in stays until it has counted.
void run_formula_key_feed(FormulaKeyFeed& feed, uint32_t header_rows, InflatedParts* held);
