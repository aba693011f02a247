// inflated_parts.h: parts of one package inflated once per load and read by all its readers.
//
// Usage:
//   InflatedParts parts;                        // the load's; outlives every reader given it
//   zip->inflated = &parts;                     // on each reader's own archive of the file
//   std::string_view text;
//   if (zip_inflated_part(*zip, index, text)) xml_reader_init_buffer(r, text);
//   else  ...stream the part as always...
//   inflated_parts_enter(&parts);               // before a lease's thread starts, then on it:
//   InflatedPartsLease lease{&parts};  ...  lease.leave();   // the last lease out frees the bytes
//
// The values, formula and layout readers of a load each parse the large worksheet
// parts; with this they inflate each one once and the others wait for it: the runs of
// rows cut the part at byte offsets, so it is read once it is whole. The first reader
// asking inflates it into pages of its declared size: up to INFLATED_WHOLE_MAX in one call
// (libdeflate, twice as fast as the stream's zlib), a larger part streamed (zip_stream_read)
// a chunk of at most 1 MiB at a time, the load's stop checked between chunks. Only
// unencrypted Deflate entries within the asking reader's caps and INFLATED_PART_MAX are
// kept, and only when the inflated bytes match the declared size and CRC-32 exactly;
// every other part, and every failure, is left to the streaming road, which reads it (and
// reports its faults) as it always did.
//
// Index:
//   limits, MappedBytes, InflatedPart, InflatedParts
//   zip_inflated_part
//   inflated_parts_enter, inflated_parts_leave, InflatedPartsLease
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>

#include "files/package/zip_archive.h"

// Larger parts stream: a buffer that size would cost more memory than the time it saves.
constexpr uint64_t INFLATED_PART_MAX = uint64_t(256) << 20;
constexpr uint64_t INFLATED_TOTAL_MAX = uint64_t(512) << 20;  // all parts of one load
// A part up to this size is inflated in one call, after a check of the load's stop; a stop
// asked for meanwhile waits for it (a 33.8 MB part takes 20 to 40 ms).
constexpr uint64_t INFLATED_WHOLE_MAX = uint64_t(64) << 20;
// Deflate cannot expand one byte to more than about 1032; a declared size beyond that lies.
constexpr uint64_t DEFLATE_RATIO_MAX = 1032;
// A whole inflate cannot tell where in the part its input is spent, and a held part's pages
// are taken at its declared size first, so a part past ZIP_RATIO_FLOOR that is denser than
// this overall (sheet markup is 5 to 50:1) streams instead, where each stretch of it is
// checked: a bomb padded to a plausible ratio stops there.
constexpr uint64_t INFLATED_HELD_RATIO_MAX = 64;

// Pages of their own, so the system has them back as soon as the load lets go: a heap
// block that size may stay with the allocator after the load.
struct MappedBytes {
    char* data = nullptr;
    size_t size = 0;  // the length mapped: at least the size asked for
    MappedBytes() = default;
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;
    ~MappedBytes();
};
// False when the system refuses the pages.
bool mapped_bytes_allocate(MappedBytes& m, size_t size);
void mapped_bytes_free(MappedBytes& m);

struct InflatedPart {
    std::once_flag once;
    bool ok = false;                 // inflated and checked; otherwise readers stream it
    uint64_t size = 0, compressed = 0;
    uint32_t crc = 0;                // as the directory declares them
    MappedBytes bytes;               // `size` bytes when ok
};

struct InflatedParts {
    std::mutex mutex;                // guards the map and the total
    std::map<uint64_t, std::unique_ptr<InflatedPart>> by_index;  // archive entry index
    uint64_t total = 0;              // bytes held
    int leases = 0;                   // leases that may still ask
    // The load's stop, set before any reader asks: no part is inflated once it is requested,
    // a larger part's chunks check it, and one stopped part way is not kept (its readers
    // stream it and stop there too).
    std::stop_token stop;
    uint64_t whole_max = INFLATED_WHOLE_MAX;  // tests may lower it
};

// True with the part's inflated bytes (valid while the InflatedParts lives) when the
// archive has a cache and the part may be kept; the first reader asking inflates it.
bool zip_inflated_part(ZipReader& z, int64_t index, std::string_view& out);

// A lease that will ask for parts is counted before its thread starts, so the count
// cannot reach 0 while another lease may still ask. The last lease to leave frees every
// part: the bytes are not kept through building the sheets. A part asked for later is
// streamed. Both do nothing for null.
void inflated_parts_enter(InflatedParts* parts);
void inflated_parts_leave(InflatedParts* parts);

// Leaves once: at leave() or, on any other way out, when destroyed.
struct InflatedPartsLease {
    InflatedParts* parts = nullptr;
    void leave() {
        inflated_parts_leave(parts);
        parts = nullptr;
    }
    ~InflatedPartsLease() { leave(); }
};
