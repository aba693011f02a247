// ordered_probe_table.cpp: filling an open-addressing table on workers as one thread fills it.
//
// Index:
//   plain_allocation
//   regions: set_graph_region_slots, start_probe_table, lay_out_probe_items
//   filling: probe_place, fill_probe_region, plan_probe_refill
#include "formula/graph/ordered_probe_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "formula/graph/dependency_graph.h"

// ---------------------------------------------------------------------------
// plain_allocation

void* plain_allocation(size_t bytes) {
    void* p = std::malloc(bytes);
    if (!p) {
        std::fprintf(stderr, "out of memory (%zu bytes)\n", bytes);
        std::abort();
    }
    return p;
}

// ---------------------------------------------------------------------------
// regions

static std::atomic<uint32_t> g_region_bits{0};

// Rounds up to a power of two: 1000 slots give 10 bits. 0 or 1 gives 0 bits, which
// start_probe_table takes as no choice made.
void set_graph_region_slots(size_t slots) {
    uint32_t bits = 0;
    while (slots > 1 && (1ull << bits) < slots) ++bits;
    g_region_bits.store(bits);
}

// A table of 2^20 slots gets region_bits 13, so 128 regions of 8192 slots; one of 2^11 gets two of
// 1024.
void start_probe_table(ProbeTable& p, uint32_t* slots, uint64_t size) {
    p.slots = slots;
    p.size = size;
    uint32_t bits = 0;
    while ((1ull << bits) < size) ++bits;
    // About a hundred regions, each of at least a thousand slots: a table of fewer is one
    // region, which carries into itself.
    p.region_bits = bits <= 10 ? bits : std::max(10u, bits - 7);
    // Capped at the table's own bits, so that at least one region is left.
    if (uint32_t chosen = g_region_bits.load()) p.region_bits = std::min(bits, chosen);
    p.regions = (size_t)(size >> p.region_bits);
    p.carry_in.assign(p.regions, {});
    p.carry_out.assign(p.regions, {});
}

void lay_out_probe_items(ProbeTable& p, const std::vector<std::vector<uint32_t>*>& counts_by_source) {
    p.region_begin.assign(p.regions + 1, 0);
    uint32_t at = 0;
    // Sources run inside regions, so a region's items lie source by source: the sources must come
    // in rising order. Counts {2, 1} and {3, 0} become offsets {0, 5} and {2, 6}, with
    // region_begin {0, 5, 6}.
    for (size_t r = 0; r < p.regions; ++r) {
        p.region_begin[r] = at;
        for (std::vector<uint32_t>* counts : counts_by_source) {
            uint32_t n = (*counts)[r];
            (*counts)[r] = at;  // the source's offset from now on
            at += n;
        }
    }
    p.region_begin[p.regions] = at;
    p.item_count = at;
}

// ---------------------------------------------------------------------------
// filling

static void probe_place(ProbeTable& p, uint32_t item, uint64_t from, uint64_t to, std::vector<uint32_t>& carry) {
    const uint64_t key = p.items[item].key;
    for (uint64_t s = from; s < to; ++s) {
        uint32_t v = p.slots[s];
        if (v == 0) {
            // The high bit keeps item 0 apart from an empty slot; item numbers must stay below
            // 2^31.
            p.slots[s] = PROBE_PLACED | item;
            p.items[item].first = item;
            return;
        }
        // An entry kept from before the build lacks the bit, so it is probed past without
        // comparing keys.
        if ((v & PROBE_PLACED) && p.items[v & ~PROBE_PLACED].key == key) {
            p.items[item].first = v & ~PROBE_PLACED;
            return;
        }
    }
    carry.push_back(item);
}

void fill_probe_region(ProbeTable& p, size_t r) {
    const uint64_t lo = (uint64_t)r << p.region_bits, hi = lo + (1ull << p.region_bits);
    // A refill starts from what the first fill found: only the kept entries.
    for (uint64_t s = lo; s < hi; ++s)
        if (p.slots[s] & PROBE_PLACED) p.slots[s] = 0;
    std::vector<uint32_t>& out = p.carry_out[r];
    out.clear();
    const std::vector<uint32_t>& in = p.carry_in[r];
    size_t a = 0;
    uint32_t b = p.region_begin[r], e = p.region_begin[r + 1];
    while (a < in.size() || b < e) {
        // Merging by order lets the earlier key claim a slot, whether carried in or the region's
        // own.
        if (b == e || (a < in.size() && p.items[in[a]].order < p.items[b].order)) {
            probe_place(p, in[a++], lo, hi, out);
        } else {
            // Read again on each refill, so home must stay the slot until no refill is left.
            probe_place(p, b, p.items[b].home, hi, out);
            ++b;
        }
    }
}

void plan_probe_refill(ProbeTable& p) {
    p.refill.clear();
    for (size_t r = 0; r < p.regions; ++r) {
        // Region 0 takes the last region's carry; a lone region takes its own.
        const std::vector<uint32_t>& want = p.carry_out[(r + p.regions - 1) % p.regions];
        if (want == p.carry_in[r]) continue;
        // Copied, not moved: a region not filled again must show the same carry next round.
        p.carry_in[r] = want;
        p.refill.push_back((uint32_t)r);
    }
}
