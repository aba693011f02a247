// dependency_graph_tables.cpp: the tasks of the dependency graph's threaded road that fill
// the texts' table and lay out the points, as the one-thread path fills and lays them out.
//
// Index:
//   capacity made ahead
//   the texts' table: new texts, their entries and slots
//   the points: distinct precedents, their dependents and slots
#include <cstring>
#include <new>

#include "formula/graph/dependency_graph_threads.h"

// ---------------------------------------------------------------------------
// capacity made ahead

// One worker's, beside the others' work: at most `texts` entries more, cut to the new texts
// once they are counted.
void allocate_text_entries(ThreadedGraph& tg, size_t texts) {
    tg.cache->texts.entries.resize(tg.warm_entries + texts);
}

// Each on one worker beside the others' work: they clear pages one thread at a time.
void allocate_point_table(ThreadedGraph& tg, size_t pairs) {
    tg.graph->points.table.assign(point_table_size(pairs), 0);
}
void allocate_point_dependents(ThreadedGraph& tg, size_t pairs) {
    tg.graph->points.deps.clear();  // what a guess held is not kept
    tg.graph->points.deps.resize(pairs);
}

// ---------------------------------------------------------------------------
// the texts' table
//
// Items are the texts the cache did not know, in map order; the first of each is new. New
// texts are numbered in map order after the entries from before, each entry then written
// by the run holding it and each slot by its region.

void scatter_texts(ThreadedGraph& tg, GraphRun& run) {
    std::vector<uint32_t>& at = run.text_counts;  // offsets by now
    for (size_t i = run.begin; i < run.end; ++i) {
        const InsertedFormula& k = run.inserted_formulas[i - run.begin];
        if (k.state != KeyState::NoTokens && k.state != KeyState::Form) continue;
        tg.texts.items[at[probe_region(tg.texts, k.home)]++] = {(uint64_t)(uintptr_t)k.text, 0, (uint32_t)i, k.home, 0, 0};
    }
}

static InsertedFormula& inserted_at(ThreadedGraph& tg, uint32_t order) {
    return tg.runs[order / GRAPH_RUN_FORMULAS].inserted_formulas[order % GRAPH_RUN_FORMULAS];
}

void mark_new_texts(ThreadedGraph& tg, size_t r) {
    const ProbeTable& p = tg.texts;
    for (uint32_t item = p.region_begin[r]; item < p.region_begin[r + 1]; ++item)
        if (p.items[item].first == item) inserted_at(tg, p.items[item].order).entry = NEW_TEXT;
}

void count_new_texts(GraphRun& run) {
    run.new_texts = run.failures = 0;
    for (const InsertedFormula& k : run.inserted_formulas)
        if (k.entry == NEW_TEXT) {
            run.new_texts += 1;
            if (k.state == KeyState::NoTokens) run.failures += 1;
        }
}

// New texts numbered in map order; the shapes are left to write_text_shapes. The run's part
// of the listing is written here, where the new texts' counts are at hand.
void write_text_entries(ThreadedGraph& tg, GraphRun& run) {
    std::vector<ShapedText>& entries = tg.cache->texts.entries;
    CellKey* listed_cells = tg.listing.cells.get();
    SharedText* listed_texts = tg.listing.texts.get();
    uint32_t entry = run.entry_begin;
    for (size_t i = run.begin; i < run.end; ++i) {
        InsertedFormula& k = run.inserted_formulas[i - run.begin];
        listed_cells[i] = tg.listed[i].cell;
        if (k.entry == NOT_NEW) {
            new (&listed_texts[i]) SharedText(*tg.listed[i].handle);
            continue;
        }
        k.entry = entry++;
        // The text's count sits just before its string: fetched to write, some texts ahead.
        if (i + 8 < run.end && run.inserted_formulas[i + 8 - run.begin].entry != NOT_NEW)
            __builtin_prefetch((const char*)tg.listed[i + 8].text - 8, 1);
        ShapedText& e = entries[k.entry];
        e.text = *tg.listed[i].handle;
        new (&listed_texts[i]) SharedText(e.text);
        e.base_row = k.base_row;
        e.base_col = k.base_col;
    }
    // The shapes to write, by group, while the run is at hand.
    run.shape_starts.assign(tg.workers + 1, 0);
    for (const InsertedFormula& k : run.inserted_formulas)
        if (k.entry != NOT_NEW && k.state == KeyState::Form) run.shape_starts[run.form_groups[k.form] + 1] += 1;
    for (uint32_t g = 0; g < tg.workers; ++g) run.shape_starts[g + 1] += run.shape_starts[g];
    run.shape_writes.resize(run.shape_starts[tg.workers]);
    std::vector<uint32_t> at(run.shape_starts.begin(), run.shape_starts.end() - 1);
    for (const InsertedFormula& k : run.inserted_formulas)
        if (k.entry != NOT_NEW && k.state == KeyState::Form) run.shape_writes[at[run.form_groups[k.form]]++] = {k.entry, k.form};
}

// A shape's count is taken once an entry: workers taking one count at once would pass it
// between their caches every time, so each group of shapes is one worker's. Each count taken
// waits for the entry written before it, which another worker wrote last: the entries are
// fetched some writes ahead.
void write_text_shapes(ThreadedGraph& tg, uint32_t group) {
    std::vector<ShapedText>& entries = tg.cache->texts.entries;
    for (const GraphRun& run : tg.runs) {
        const uint32_t end = run.shape_starts[group + 1];
        for (uint32_t j = run.shape_starts[group]; j < end; ++j) {
            if (j + 24 < end) __builtin_prefetch(&entries[run.shape_writes[j + 24].first], 1);
            entries[run.shape_writes[j].first].shape = *run.form_shapes[run.shape_writes[j].second];
        }
    }
}

void write_text_slots(ThreadedGraph& tg, size_t r) {
    ProbeTable& p = tg.texts;
    const uint64_t lo = (uint64_t)r << p.region_bits, hi = lo + (1ull << p.region_bits);
    for (uint64_t s = lo; s < hi; ++s)
        if (uint32_t v = p.slots[s]; v & PROBE_PLACED) p.slots[s] = inserted_at(tg, p.items[v & ~PROBE_PLACED].order).entry + 1;
}

// ---------------------------------------------------------------------------
// the points
//
// Items are the pairs in the sheet's order (the runs' pairs one run after another), indexed by
// precedent, the formula cell as payload; the first pair of each precedent adds it. Once
// filled, the first pairs keep their precedent's index as home. A region holds all pairs of its
// precedents, in order: it counts each precedent's pairs and numbers them; the precedents
// are numbered in the order of their first pairs, then each region writes its dependents
// and slots.

static uint64_t cell_bits(CellKey k) { return (uint64_t)k.row << 32 | k.col; }
static CellKey cell_of_bits(uint64_t v) { return {(uint32_t)(v >> 32), (uint32_t)v}; }

// Also faults in the run's slice of the items, which scatter_pairs then writes all over.
void count_pairs(ThreadedGraph& tg, GraphRun& run) {
    std::memset(&tg.points.items[run.pair_begin], 0, run.build.pairs.size() * sizeof(ProbeItem));
    run.pair_counts.assign(tg.points.regions, 0);
    run.pair_tally.assign(run.build.pairs.size(), 0);
    run.pair_item.resize(run.build.pairs.size());
    const uint64_t mask = tg.points.size - 1;
    for (const auto& pair : run.build.pairs)
        run.pair_counts[probe_region(tg.points, (uint32_t)(point_hash(pair.first) & mask))] += 1;
}

void scatter_pairs(ThreadedGraph& tg, GraphRun& run, uint32_t run_index) {
    std::vector<uint32_t>& at = run.pair_counts;  // offsets by now
    const uint64_t mask = tg.points.size - 1;
    uint32_t order = run_index << tg.pair_bits;
    for (size_t j = 0; j < run.build.pairs.size(); ++j) {
        const auto& pair = run.build.pairs[j];
        uint32_t home = (uint32_t)(point_hash(pair.first) & mask);
        uint32_t item = at[probe_region(tg.points, home)]++;
        run.pair_item[j] = item;
        tg.points.items[item] = {cell_bits(pair.first), cell_bits(pair.second), order++, home, 0, 0};
    }
}

static uint32_t& pair_tally_at(ThreadedGraph& tg, uint32_t order) {
    return tg.runs[order >> tg.pair_bits].pair_tally[order & ((1u << tg.pair_bits) - 1)];
}

void count_point_region(ThreadedGraph& tg, size_t r) {
    ProbeTable& p = tg.points;
    uint32_t distinct = 0;
    for (uint32_t item = p.region_begin[r]; item < p.region_begin[r + 1]; ++item) {
        ProbeItem& it = p.items[item];
        if (it.first == item) {
            it.tally = 1;
            distinct += 1;
        } else {
            it.tally = p.items[it.first].tally++;
        }
    }
    for (uint32_t item = p.region_begin[r]; item < p.region_begin[r + 1]; ++item)
        if (p.items[item].first == item) pair_tally_at(tg, p.items[item].order) = p.items[item].tally;
    tg.region_distinct[r] = distinct;
}

void count_first_pairs(GraphRun& run) {
    run.first_pairs = run.first_tally = 0;
    for (uint32_t count : run.pair_tally)
        if (count) {
            run.first_pairs += 1;
            run.first_tally += count;
        }
}

void allocate_point_keys_ahead(ThreadedGraph& tg, size_t pairs) {
    PointDependents& out = tg.graph->points;
    out.keys.resize(pairs);
    out.starts.resize(pairs + 1);
}

// Cut to the precedents, in the capacity made ahead when it holds them, given back when most of
// it would stay unused (many formulas reading the same cells); the keys on one worker, the
// starts on another.
template <class T>
static void cut_capacity(std::vector<T>& v, size_t n) {
    v.resize(n);
    if (v.capacity() > 2 * n + 1024) v.shrink_to_fit();
}

void allocate_point_keys(ThreadedGraph& tg, uint32_t part) {
    size_t distinct = 0;
    for (uint32_t d : tg.region_distinct) distinct += d;
    PointDependents& out = tg.graph->points;
    if (part == 0) {
        cut_capacity(out.keys, distinct);
        return;
    }
    cut_capacity(out.starts, distinct + 1);
    out.starts[0] = 0;
}

void number_points(ThreadedGraph& tg, GraphRun& run) {
    PointDependents& out = tg.graph->points;
    const PointPairs& pairs = run.build.pairs;
    uint32_t rank = run.rank_begin, start = run.start_begin;
    for (size_t j = 0; j < pairs.size(); ++j) {
        if (uint32_t count = run.pair_tally[j]) {
            tg.points.items[run.pair_item[j]].home = rank;
            out.keys[rank] = pairs[j].first;
            start += count;
            out.starts[++rank] = start;
        }
    }
}

void write_point_region(ThreadedGraph& tg, size_t r) {
    ProbeTable& p = tg.points;
    PointDependents& out = tg.graph->points;
    for (uint32_t item = p.region_begin[r]; item < p.region_begin[r + 1]; ++item) {
        const ProbeItem& it = p.items[item];
        uint32_t rank = p.items[it.first].home;
        out.deps[out.starts[rank] + (it.first == item ? 0 : it.tally)] = cell_of_bits(it.payload);
    }
    const uint64_t lo = (uint64_t)r << p.region_bits, hi = lo + (1ull << p.region_bits);
    for (uint64_t s = lo; s < hi; ++s)
        if (uint32_t v = p.slots[s]; v & PROBE_PLACED) p.slots[s] = p.items[v & ~PROBE_PLACED].home + 1;
}

void points_on_one_thread(ThreadedGraph& tg) {
    std::vector<const PointPairs*> parts;
    for (const GraphRun& run : tg.runs) parts.push_back(&run.build.pairs);
    build_point_dependents_from_parts(tg.graph->points, parts);
}
