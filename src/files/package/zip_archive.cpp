// zip_archive.cpp: libzip wrapper with inflate caps.
//
// Index:
//   opening and lookup
//   whole and streaming reads (the caps are counted on inflated bytes)
//     ZipInflate: a Deflate part inflated here, its compressed bytes counted
//   writer
#include "files/package/zip_archive.h"

#include "files/load/load_progress.h"
#include "files/load/load_stages.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// The text belongs to the zip_error_t, so it is copied into the string before zip_error_fini
// releases it.
std::string zip_code_text(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string s = zip_error_strerror(&e);
    zip_error_fini(&e);
    return s;
}

// A null `error` means the caller doesn't want the reason, so callers here pass their pointer
// through unchecked.
void set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// An archive over a memory source of `size` bytes at `data`, opened with `flags`; null with
// the error when either fails (the source is then freed).
zip_t* zip_open_buffer(const void* data, size_t size, int flags, zip_source_t*& src, std::string* error) {
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 tells libzip not to free `data`: the memory stays the caller's and must outlive the
    // archive.
    src = zip_source_buffer_create(data, size, 0, &ze);
    zip_t* za = src ? zip_open_from_source(src, flags, &ze) : nullptr;
    if (!za) {
        set_error(error, zip_error_strerror(&ze));
        // zip_open_from_source takes the source over only when it succeeds. After a failure it
        // still has to be freed here, while on success closing or discarding the archive releases
        // it.
        if (src) zip_source_free(src);
    }
    zip_error_fini(&ze);
    return za;
}

}  // namespace

// ---- opening and lookup ----

ZipReader::~ZipReader() {
    // zip_discard closes without writing anything back.
    if (archive) zip_discard(archive);
}

std::unique_ptr<ZipReader> zip_open_file(const std::filesystem::path& path, std::string* error) {
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!za) {
        set_error(error, zip_code_text(code));
        return nullptr;
    }
    auto z = std::make_unique<ZipReader>();
    z->archive = za;
    return z;
}

std::unique_ptr<ZipReader> zip_open_bytes(std::shared_ptr<const std::string> bytes, std::string* error) {
    if (!bytes) {
        set_error(error, zip_code_text(ZIP_ER_INVAL));
        return nullptr;
    }
    zip_source_t* src = nullptr;
    zip_t* za = zip_open_buffer(bytes->data(), bytes->size(), ZIP_RDONLY, src, error);
    if (!za) return nullptr;
    auto z = std::make_unique<ZipReader>();
    z->archive = za;
    // libzip reads straight from this string, so the reader keeps a share of it. The destructor
    // body discards the archive before the members go, so the bytes outlast their last use.
    z->bytes = std::move(bytes);
    return z;
}

// Gives the entry's index, or a negative number when nothing matches; zip_stream_open and
// zip_compressed_size both accept that negative index.
int64_t zip_find(const ZipReader& z, std::string_view name) {
    std::string n(name);
    // c_str() would end at an embedded NUL and could match another part: "a\0b" has size 3 but
    // strlen 1, so it is reported as not found.
    if (n.size() != std::strlen(n.c_str())) return -1;  // names never hold NUL
    // Part names ignore letter case; the exact spelling wins when both are present.
    zip_int64_t exact = zip_name_locate(z.archive, n.c_str(), 0);
    return exact >= 0 ? exact : zip_name_locate(z.archive, n.c_str(), ZIP_FL_NOCASE);
}

uint64_t zip_entry_count(const ZipReader& z) {
    zip_int64_t n = zip_get_num_entries(z.archive, 0);
    return n < 0 ? 0 : uint64_t(n);
}

std::string zip_entry_name(const ZipReader& z, uint64_t index) {
    const char* n = zip_get_name(z.archive, index, 0);
    return n ? std::string(n) : std::string();
}

// 0 also stands for "not known" (a negative index, a failed lookup, no declared size). The ratio
// checks raise it to 1.
uint64_t zip_compressed_size(const ZipReader& z, int64_t index) {
    if (index < 0) return 0;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.archive, uint64_t(index), 0, &st) != 0) return 0;
    return (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
}

// ---- reads ----

static bool beyond_plausible_ratio(uint64_t inflated, uint64_t compressed) {
    // Dividing instead of multiplying the compressed size avoids overflow. The quotient rounds
    // down, so 10 compressed bytes are refused only from 11 * ZIP_RATIO_CAP inflated bytes on, and
    // never at or below ZIP_RATIO_FLOOR.
    return inflated > ZIP_RATIO_FLOOR && inflated / ZIP_RATIO_CAP > std::max<uint64_t>(compressed, 1);
}

// ZIP_RATIO_FLOOR of output from no more than 1/ZIP_RATIO_CAP of it in input: refused.
static bool window_beyond_plausible_ratio(uint64_t out, uint64_t in) {
    return out >= ZIP_RATIO_FLOOR && out / ZIP_RATIO_CAP > std::max<uint64_t>(in, 1);
}

// zlib's internal state points back at its z_stream, so this object must not be moved or copied
// once inflateInit2 has run. ZipStream holds it through a pointer, which also keeps the 64 KiB
// input buffer off the stack.
struct ZipInflate {
    z_stream z{};
    bool ready = false;      // inflateInit2 succeeded
    bool ended = false;      // the Deflate stream ended
    uint64_t read_in = 0;    // raw bytes taken from the archive
    uint32_t crc = 0, declared_crc = 0;
    uint64_t declared_size = 0;
    unsigned char in[64 * 1024];
    ~ZipInflate() {
        if (ready) inflateEnd(&z);
    }
};

// Input that inflate has really used: with 65,536 bytes read and 20,000 still waiting in the
// buffer, this gives 45,536.
static uint64_t own_consumed(const ZipInflate& f) { return f.read_in - f.z.avail_in; }

// Constructor and destructor are defined below ZipInflate because the owning pointer in `own`
// needs the complete type to delete it.
ZipStream::ZipStream() = default;

ZipStream::~ZipStream() {
    if (file) zip_fclose(file);
}

// Deflate, unencrypted, with sizes and CRC declared: inflated here. Others: libzip.
static bool inflate_here(const zip_stat_t& st) {
    // All four fields are required because own_read checks size and CRC itself: raw compressed
    // reads don't get libzip's check of the inflated data.
    const uint64_t need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((st.valid & need) != need || st.comp_method != ZIP_CM_DEFLATE) return false;
    return !(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE;
}

// Up to `cap` bytes (at most 1 MiB, so the checks run often) inflated into dst; 0 at the end.
static int64_t own_read(ZipStream& s, char* dst, size_t cap, std::string* error) {
    ZipInflate& f = *s.own;
    cap = std::min<size_t>(cap, size_t(1) << 20);
    f.z.next_out = reinterpret_cast<Bytef*>(dst);
    f.z.avail_out = uInt(cap);
    // inflate can use up input without producing output, for instance while reading a block's
    // header. The loop goes on until there is at least one byte or the stream ends, so that a
    // return of 0 can only mean the end.
    while (!f.ended && f.z.avail_out == cap) {
        // Refill only once the buffer is used up, since the read overwrites it from the start.
        if (f.z.avail_in == 0) {
            zip_int64_t n = zip_fread(s.file, f.in, sizeof f.in);
            if (n < 0) {
                set_error(error, zip_file_strerror(s.file));
                return -1;
            }
            // The compressed bytes ran out before Deflate's own end marker, so this is an error
            // and not a normal end.
            if (n == 0) {
                set_error(error, "part cut short");
                return -1;
            }
            f.read_in += uint64_t(n);
            f.z.next_in = f.in;
            f.z.avail_in = uInt(n);
        }
        // Z_BUF_ERROR only says that no progress was possible, so the loop goes round and fetches
        // more input.
        int rc = inflate(&f.z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            f.ended = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            set_error(error, "part damaged: " + std::string(f.z.msg ? f.z.msg : "inflate failed"));
            return -1;
        }
    }
    const size_t n = cap - f.z.avail_out;
    f.crc = uint32_t(crc32(f.crc, reinterpret_cast<const Bytef*>(dst), uInt(n)));
    // The check waits for the call that yields nothing, because zip_stream_read adds to s.inflated
    // only after this function returns. A 100-byte part may give 100 first and be checked on the
    // next call, so a caller must read to 0 to learn of a bad CRC. Output longer than declared is
    // stopped earlier by s.cap.
    if (f.ended && n == 0 && (s.inflated != f.declared_size || f.crc != f.declared_crc)) {
        set_error(error, s.inflated != f.declared_size ? "part shorter than its directory says" : "CRC error");
        return -1;
    }
    return int64_t(n);
}

bool zip_stream_open(ZipReader& z, int64_t index, ZipStream& s, std::string* error) {
    // A stream can be opened again for another entry: the old file is closed and the counters and
    // failure flag start afresh.
    if (s.file) { zip_fclose(s.file); s.file = nullptr; }
    s.own.reset();
    s.inflated = 0;
    s.failed = false;
    s.cap = z.inflate_cap;
    if (index < 0 || uint64_t(index) >= zip_entry_count(z)) {
        set_error(error, zip_code_text(ZIP_ER_NOENT));
        s.failed = true;
        return false;
    }
    s.compressed = zip_compressed_size(z, index);
    // What the directory declares decides before a byte is inflated; a part never
    // inflates past it either, so a directory that understates the size gains nothing.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.archive, uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        const char* refusal = st.size > s.cap                   ? "part too large when inflated"
                              : beyond_plausible_ratio(st.size, s.compressed) ? "part compressed beyond a plausible ratio"
                                                                             : nullptr;
        if (refusal) {
            set_error(error, refusal);
            s.failed = true;
            return false;
        }
        // With a limit of 1000 and a declared size of 500, the read that brings the total to 501
        // or more fails.
        s.cap = std::min<uint64_t>(s.cap, st.size);
    }
    s.own.reset();
    s.window_out = s.window_in = 0;
    // If the lookup failed, st.valid is still 0 from zip_stat_init, and the entry goes to libzip.
    const bool here = inflate_here(st);
    if (here) {
        s.own = std::make_unique<ZipInflate>();
        s.own->declared_size = st.size;
        s.own->declared_crc = st.crc;
        // Negative window bits select raw Deflate without a zlib header or trailer, which is how
        // zip entries store it.
        if (inflateInit2(&s.own->z, -MAX_WBITS) != Z_OK) {
            set_error(error, "out of memory");
            s.failed = true;
            return false;
        }
        s.own->ready = true;
    }
    // With ZIP_FL_COMPRESSED the file yields the stored bytes for own_read to inflate; with 0
    // libzip inflates them itself.
    s.file = zip_fopen_index(z.archive, uint64_t(index), here ? ZIP_FL_COMPRESSED : 0);
    if (!s.file) {
        set_error(error, zip_error_strerror(zip_get_error(z.archive)));
        s.failed = true;
        return false;
    }
    return true;
}

// Returns the count, 0 at the end or -1. A failure is final: later calls return -1 until the
// stream is opened again.
int64_t zip_stream_read(ZipStream& s, char* dst, size_t cap, std::string* error) {
    if (s.failed || !s.file) {
        set_error(error, "read after a failure");
        return -1;
    }
    StageClock* clock = t_stage_clock;
    if (clock) [[unlikely]]
        stage_push(*clock, LOAD_STAGE_INFLATE);
    std::string own_error;
    zip_int64_t n = s.own ? own_read(s, dst, cap, &own_error) : zip_fread(s.file, dst, cap);
    if (clock) [[unlikely]] {
        stage_pop(*clock);
        if (n > 0) clock->inflated_bytes[stage_path_of(*clock)] += uint64_t(n);
    }
    if (n < 0) {
        set_error(error, s.own ? own_error : std::string(zip_file_strerror(s.file)));
        s.failed = true;
        return -1;
    }
    s.inflated += uint64_t(n);
    // The bytes are already in dst by now, but returning -1 keeps the caller from using them.
    if (s.inflated > s.cap) {
        set_error(error, "part too large when inflated");
        s.failed = true;
        return -1;
    }
    bool dense = beyond_plausible_ratio(s.inflated, s.compressed);
    // The overall ratio can hide a very dense stretch behind a less compressible beginning, so
    // each stretch of at least ZIP_RATIO_FLOOR output is also judged alone. Only `own` streams
    // count the input they used, hence the condition.
    if (s.own && s.inflated - s.window_out >= ZIP_RATIO_FLOOR) {
        const uint64_t in = own_consumed(*s.own);
        dense = dense || window_beyond_plausible_ratio(s.inflated - s.window_out, in - s.window_in);
        // The next stretch starts here, so stretches never overlap.
        s.window_out = s.inflated;
        s.window_in = in;
    }
    if (dense) {
        set_error(error, "part compressed beyond a plausible ratio");
        s.failed = true;
        return -1;
    }
    return n;
}

// Has the shape of XmlReadFn, so xml_reader_init_stream can pull a part directly; ctx must point
// to an open ZipStream that outlives the reading.
int64_t zip_stream_xml_source(void* ctx, char* dst, size_t cap, std::string* error) {
    return zip_stream_read(*static_cast<ZipStream*>(ctx), dst, cap, error);
}

// On failure or a stop request `out` is left empty, never holding part of the data.
bool zip_read_whole(ZipReader& z, int64_t index, std::string& out, std::string* error, const std::stop_token& stop) {
    out.clear();
    ZipStream s;
    if (!zip_stream_open(z, index, s, error)) return false;
    // The directory's size is only a hint: never trust it for more than a modest reserve.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.archive, uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        out.reserve(size_t(std::min<uint64_t>(st.size, uint64_t(64) << 20)));
    const size_t most = 256 * 1024;
    for (;;) {
        // Asked before each read, so a stop waits for at most one chunk.
        if (stop.stop_requested()) {
            set_error(error, LOAD_STOPPED_TEXT);
            out.clear();
            return false;
        }
        size_t at = out.size();
        // No more than the part may still hold, and a byte over to see it end: a small part
        // costs no 256 KiB of cleared buffer.
        const size_t chunk = size_t(std::min<uint64_t>(most, s.cap - std::min<uint64_t>(s.cap, at) + 1));
        // For a cap of 100 the first chunk is 101 bytes; once 100 have arrived, the next is 1
        // byte, whose read returns 0 and ends the loop.
        out.resize(at + chunk);
        int64_t n = zip_stream_read(s, out.data() + at, chunk, error);
        if (n <= 0) {
            // Drops the space added for a read that delivered nothing.
            out.resize(at);
            if (n < 0) { out.clear(); return false; }
            return true;
        }
        out.resize(at + size_t(n));
    }
}

// ---- writer ----

void zip_writer_add(ZipWriter& w, std::string name, std::string data) {
    ZipWriter::Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    w.entries.push_back(std::move(e));
}

void zip_writer_add_raw(ZipWriter& w, ZipReader& source, uint64_t index) {
    ZipWriter::Entry e;
    e.name = zip_entry_name(source, index);
    // Only the address is kept: the source reader must stay alive and in place until
    // zip_writer_finish has returned.
    e.raw_source = &source;
    e.raw_index = index;
    w.entries.push_back(std::move(e));
}

bool zip_writer_finish(ZipWriter& w, std::string& archive, std::string* error) {
    zip_source_t* mem = nullptr;
    zip_t* za = zip_open_buffer(nullptr, 0, ZIP_TRUNCATE, mem, error);
    if (!za) return false;
    // zip_close gives up the archive's own reference, and without this second one the result would
    // be freed with it.
    zip_source_keep(mem);  // the written archive is read back from it after close
    auto abandon = [&](const char* what) {
        // The message is built first because zip_discard frees the archive that holds it. The
        // discard drops the archive's reference to `mem`, and the line after it drops the one kept
        // above.
        set_error(error, std::string(what) + ": " + zip_error_strerror(zip_get_error(za)));
        zip_discard(za);
        zip_source_free(mem);
        return false;
    };
    // 1980-01-01 00:00:00 in DOS form: date = (year-1980)<<9 | month<<5 | day.
    const zip_uint16_t dos_time = 0, dos_date = (1 << 5) | 1;
    for (const ZipWriter::Entry& e : w.entries) {
        if (e.raw_source) {
            // The compressed bytes as they are: libzip writes them unchanged while the
            // entry's compression method is left alone.
            zip_source_t* s = zip_source_zip(za, e.raw_source->archive, e.raw_index, ZIP_FL_COMPRESSED, 0, -1);
            if (!s) return abandon(("zip entry " + std::to_string(e.raw_index)).c_str());
            // ZIP_FL_OVERWRITE makes a later entry replace an earlier one of the same name. The
            // archive owns `s` only if the add succeeds, so the failure branch frees it.
            zip_int64_t idx = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
            if (idx < 0) {
                zip_source_free(s);
                return abandon("copying entry");
            }
            continue;
        }
        const char* prefix = e.error_prefix.empty() ? "couldn't add entry" : e.error_prefix.c_str();
        // Borrows e.data without copying. libzip reads it during zip_close, so the entries must
        // stay unchanged until then.
        zip_source_t* s = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
        if (!s) return abandon(prefix);
        zip_int64_t idx = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (idx < 0) {
            zip_source_free(s);
            return abandon(prefix);
        }
        if (zip_set_file_compression(za, uint64_t(idx), ZIP_CM_DEFLATE, 6) != 0)
            return abandon(e.error_prefix.empty() ? "couldn't set compression" : prefix);
        // A fixed time keeps the clock out of the archive's bytes.
        if (zip_file_set_dostime(za, uint64_t(idx), dos_time, dos_date, 0) != 0)
            return abandon(e.error_prefix.empty() ? "couldn't set time" : prefix);
    }
    // Compression and the copying of raw entries happen here, so their errors surface now. A
    // failed close leaves the archive open, which is why abandon may still discard it.
    if (zip_close(za) != 0)
        return abandon(w.finish_error_prefix.empty() ? "couldn't write archive" : w.finish_error_prefix.c_str());
    bool ok = false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(mem, &st) == 0 && zip_source_open(mem) == 0) {
        archive.resize(size_t(st.size));
        zip_int64_t n = st.size ? zip_source_read(mem, archive.data(), st.size) : 0;
        // A short or failed read doesn't match the size and counts as a failure, which clears
        // `archive` below.
        ok = n == zip_int64_t(st.size);
        zip_source_close(mem);
    }
    if (!ok) {
        set_error(error, "couldn't read back the archive");
        archive.clear();
    }
    zip_source_free(mem);
    return ok;
}
