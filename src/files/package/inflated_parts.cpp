// inflated_parts.cpp: one inflate per part and load into pages of its own, shared by the readers.
//
// Index:
//   which parts may be kept (the same caps as a stream, checked on the declared size)
//   MappedBytes
//   inflate_part: whole (libdeflate) or in chunks (the stream), then kept or not
//   zip_inflated_part
//   inflated_parts_enter, inflated_parts_leave
#include "files/package/inflated_parts.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <zip.h>

#include <algorithm>

#include "files/load/load_stages.h"
#include "platform/process_memory.h"

// ---------------------------------------------------------------- which parts may be kept

struct DeclaredEntry {
    uint64_t size = 0, compressed = 0;
    uint32_t crc = 0;
};

// The stream's checks fail on a running count that only grows, so the final size passing
// them means every prefix would have passed: a part kept in memory is one a stream reads whole.
static bool may_hold(const ZipReader& z, uint64_t index, DeclaredEntry& out) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.archive, index, 0, &st) != 0) return false;
    const uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((st.valid & need) != need || st.comp_method != ZIP_CM_DEFLATE) return false;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return false;
    if (st.size == 0 || st.comp_size == 0) return false;
    if (st.size > z.inflate_cap || st.size > INFLATED_PART_MAX) return false;
    if (st.size > ZIP_RATIO_FLOOR && st.size / ZIP_RATIO_CAP > st.comp_size) return false;
    if (st.size > ZIP_RATIO_FLOOR && st.size / INFLATED_HELD_RATIO_MAX > st.comp_size) return false;
    if (st.size / DEFLATE_RATIO_MAX > st.comp_size) return false;
    out.size = st.size;
    out.compressed = st.comp_size;
    out.crc = st.crc;
    return true;
}

// ---------------------------------------------------------------- MappedBytes

bool mapped_bytes_allocate(MappedBytes& m, size_t size) {
    mapped_bytes_free(m);
    // The inflate writes every byte at once: a few large pages fault in far sooner than
    // thousands of small ones. A whole number of them, so the system aligns the mapping and
    // leaves no end in small pages. Only a hint; without it the pages are small.
    const size_t length = huge_page_length(size);
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    if (length >= 2 * HUGE_PAGE_BYTES) madvise(p, length, MADV_HUGEPAGE);
    m.data = static_cast<char*>(p);
    m.size = length;
    return true;
}

void mapped_bytes_free(MappedBytes& m) {
    if (m.data) munmap(m.data, m.size);
    m.data = nullptr;
    m.size = 0;
}

MappedBytes::~MappedBytes() { mapped_bytes_free(*this); }

// ---------------------------------------------------------------- inflate_part

// The raw Deflate bytes as the archive stores them, without libzip inflating them.
static std::unique_ptr<char[]> read_compressed(ZipReader& z, uint64_t index, uint64_t size) {
    zip_file_t* f = zip_fopen_index(z.archive, index, ZIP_FL_COMPRESSED);
    if (!f) return nullptr;
    std::unique_ptr<char[]> raw(new char[size]);
    uint64_t have = 0;
    while (have < size) {
        zip_int64_t n = zip_fread(f, raw.get() + have, size - have);
        if (n <= 0) break;
        have += uint64_t(n);
    }
    zip_fclose(f);
    return have == size ? std::move(raw) : nullptr;
}

// In one call: shorter or longer than declared, or a wrong CRC, fails.
static bool inflate_whole(ZipReader& z, uint64_t index, InflatedPart& p) {
    std::unique_ptr<char[]> raw = read_compressed(z, index, p.compressed);
    if (!raw) return false;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return false;
    size_t actual = 0;
    libdeflate_result r = libdeflate_deflate_decompress(d, raw.get(), p.compressed, p.bytes.data, p.size, &actual);
    libdeflate_free_decompressor(d);
    StageClock* clock = t_stage_clock;
    if (clock && r == LIBDEFLATE_SUCCESS) [[unlikely]]
        clock->inflated_bytes[stage_path_of(*clock)] += actual;
    return r == LIBDEFLATE_SUCCESS && actual == p.size && libdeflate_crc32(0, p.bytes.data, p.size) == p.crc;
}

// Streamed (zip_stream_read: its caps, size and CRC checks, and its count of the bytes
// inflated), a chunk of at most 1 MiB at a time; between chunks the load's stop ends it. A
// part longer than declared fails on the byte over; the last read, which gives nothing,
// checks the size and CRC.
static bool inflate_in_chunks(ZipReader& z, uint64_t index, InflatedPart& p, const std::stop_token& stop) {
    ZipStream s;
    std::string error;
    if (!zip_stream_open(z, int64_t(index), s, &error)) return false;
    uint64_t have = 0;
    char over = 0;
    for (;;) {
        if (stop.stop_requested()) return false;
        const bool full = have == p.size;
        const int64_t n = full ? zip_stream_read(s, &over, 1, &error)
                               : zip_stream_read(s, p.bytes.data + have, size_t(p.size - have), &error);
        if (n < 0 || (full && n > 0)) return false;
        if (n == 0) return have == p.size;
        have += uint64_t(n);
    }
}

// Any failure, a stop among them, frees the pages: the readers stream the part as they would.
static bool inflate_into(ZipReader& z, uint64_t index, InflatedPart& p, const InflatedParts& cache) {
    if (cache.stop.stop_requested() || !mapped_bytes_allocate(p.bytes, p.size)) return false;
    const bool ok = p.size <= cache.whole_max ? inflate_whole(z, index, p) : inflate_in_chunks(z, index, p, cache.stop);
    if (!ok) mapped_bytes_free(p.bytes);
    return ok;
}

static void inflate_part(ZipReader& z, uint64_t index, InflatedParts& cache, InflatedPart& p) {
    {
        std::lock_guard lock(cache.mutex);
        if (cache.total + p.size > INFLATED_TOTAL_MAX) return;
        cache.total += p.size;
    }
    StageClock* clock = t_stage_clock;
    if (clock) [[unlikely]]
        stage_push(*clock, LOAD_STAGE_INFLATE);
    bool ok = false;
    try {
        ok = inflate_into(z, index, p, cache);
    } catch (...) {
    }  // out of memory: the part streams
    if (clock) [[unlikely]]
        stage_pop(*clock);
    p.ok = ok;
    if (!ok) {
        std::lock_guard lock(cache.mutex);
        cache.total -= p.size;
    }
}

// ---------------------------------------------------------------- zip_inflated_part

bool zip_inflated_part(ZipReader& z, int64_t index, std::string_view& out) {
    if (!z.inflated || index < 0) return false;
    DeclaredEntry e;
    if (!may_hold(z, uint64_t(index), e)) return false;
    InflatedParts& cache = *z.inflated;
    InflatedPart* p = nullptr;
    {
        std::lock_guard lock(cache.mutex);
        std::unique_ptr<InflatedPart>& slot = cache.by_index[uint64_t(index)];
        if (!slot) {
            slot = std::make_unique<InflatedPart>();
            slot->size = e.size;
            slot->compressed = e.compressed;
            slot->crc = e.crc;
        }
        p = slot.get();
    }
    // Every reader opened the same file; one whose directory says otherwise streams.
    if (p->size != e.size || p->compressed != e.compressed || p->crc != e.crc) return false;
    std::call_once(p->once, [&] { inflate_part(z, uint64_t(index), cache, *p); });
    if (!p->ok) return false;
    out = std::string_view(p->bytes.data, p->size);
    return true;
}

// ---------------------------------------------------------------- inflated_parts_enter, inflated_parts_leave

void inflated_parts_enter(InflatedParts* parts) {
    if (!parts) return;
    std::lock_guard lock(parts->mutex);
    ++parts->leases;
}

void inflated_parts_leave(InflatedParts* parts) {
    if (!parts) return;
    std::lock_guard lock(parts->mutex);
    if (parts->leases == 0 || --parts->leases > 0) return;
    // Nobody reads a part any more: each one's inflate has run, so `ok` may be cleared.
    for (auto& [index, p] : parts->by_index) {
        p->ok = false;
        mapped_bytes_free(p->bytes);
    }
    parts->total = 0;
}
