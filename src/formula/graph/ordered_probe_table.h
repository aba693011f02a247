// ordered_probe_table.h: an open-addressing table (linear probing, slot value = entry + 1)
// filled on workers with the very slots one thread adding the same keys in order gives.
//
// One thread adding keys in order leaves in each slot the earliest key among those whose
// probe reaches it: a key probing past a slot found it taken when it came, and so does
// every later key. Items are grouped by the region of the table their home slot lies in,
// each region's in order, and each region is filled alone, in order; the items that run
// off its end are carried into the next region (the last one's into the first), which is
// filled again with them, merged in order, probing from its start. A region whose items
// carried in stop changing is final; the carries settle within a lap of the regions (the
// region after an empty slot of the final table is right from the first fill on). Slots
// the build fills hold PROBE_PLACED and the item until the caller numbers the entries;
// slots already taken when the build starts are kept.
//
// Index:
//   PlainArray, plain_array      large arrays written before they are read
//   ProbeItem, ProbeTable
//   start_probe_table, probe_region, lay_out_probe_items
//   fill_probe_region, plan_probe_refill
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using PlainArray = std::unique_ptr<T[], FreeDeleter>;

// Not cleared: every element is written before it is read. Aborts when out of memory.
void* plain_allocation(size_t bytes);
template <class T>
PlainArray<T> plain_array(size_t n) {
    return PlainArray<T>(static_cast<T*>(plain_allocation((n ? n : 1) * sizeof(T))));
}

struct ProbeItem {
    uint64_t key;      // equal keys: one entry
    uint64_t payload;  // the caller's
    uint32_t order;    // rising in the one-thread order
    uint32_t home;     // slot; once filled, the caller's
    uint32_t first;    // once filled: the item whose entry it is (itself when it adds one)
    uint32_t tally;    // the caller's
};

constexpr uint32_t PROBE_PLACED = 0x80000000u;

struct ProbeTable {
    uint32_t* slots = nullptr;
    uint64_t size = 0;  // a power of two
    uint32_t region_bits = 0;
    size_t regions = 0;
    size_t item_count = 0;
    PlainArray<ProbeItem> items;         // by region, each region's in order
    std::vector<uint32_t> region_begin;  // regions + 1
    std::vector<std::vector<uint32_t>> carry_in, carry_out;  // by region: items in order
    std::vector<uint32_t> refill;        // the regions to fill again
};

// Regions of about a hundredth of the table; set_graph_region_slots (dependency_graph.h)
// chooses others for tests.
void start_probe_table(ProbeTable& p, uint32_t* slots, uint64_t size);
inline uint32_t probe_region(const ProbeTable& p, uint32_t home) { return home >> p.region_bits; }
// Region offsets from counts by (source, region), which become each source's offsets: the
// sources then write their items there, in order, into p.items allocated ahead.
void lay_out_probe_items(ProbeTable& p, const std::vector<std::vector<uint32_t>*>& counts_by_source);
// Fills a region from its items and those carried in; on any thread, one region each.
void fill_probe_region(ProbeTable& p, size_t r);
// The regions whose carry changed since they were filled (p.refill); none once final.
void plan_probe_refill(ProbeTable& p);
