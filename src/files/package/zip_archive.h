// zip_archive.h: zip archive reading and writing over libzip.
//
// Usage (reading):
//   std::string err;
//   auto bytes = std::make_shared<const std::string>(file_bytes);
//   std::unique_ptr<ZipReader> z = zip_open_bytes(bytes, &err);     // or zip_open_file(path, &err)
//   int64_t i = zip_find(*z, "xl/workbook.xml");                     // any letter case, -1 when absent
//   std::string text;  bool ok = zip_read_whole(*z, i, text, &err);
//   ZipStream s;  zip_stream_open(*z, i, s, &err);
//   while ((n = zip_stream_read(s, buf, sizeof buf, &err)) > 0) ...  // -1 on failure
//   xml_reader_init_stream(r, zip_stream_xml_source, &s);            // feed the XML reader
//
// A ZipReader belongs to one thread at a time; give every thread its own reader over
// the same shared bytes (zip_open_bytes never copies them). A stream is refused at once
// when the size the directory declares passes ZIP_INFLATE_CAP, or passes ZIP_RATIO_FLOOR
// at a ratio above ZIP_RATIO_CAP to the part's compressed size; every read counts the
// bytes it actually inflates and fails once they pass the same caps or the declared size.
// A Deflate part is inflated here (zlib) so that the compressed bytes spent are known as
// it goes: each ZIP_RATIO_FLOOR of output must come from more than 1/ZIP_RATIO_CAP of
// that in input, so a bomb padded to a plausible ratio overall stops within about
// ZIP_RATIO_FLOOR of its dense stretch. Other methods and encrypted parts go to libzip.
//
// Usage (writing):
//   ZipWriter w;  zip_writer_add(w, "xl/workbook.xml", text);  ...
//   std::string archive;  bool ok = zip_writer_finish(w, archive, &err);
// Entries are Deflate level 6, dated 1980-01-01 00:00:00, no ZIP64, no encryption.
//
// Index:
//   limits, ZipReader, zip_open_file, zip_open_bytes, zip_find, zip_entry_count,
//   zip_entry_name, zip_compressed_size, zip_read_whole, ZipStream, zip_stream_open,
//   zip_stream_read, zip_stream_xml_source, ZipWriter, zip_writer_add, zip_writer_add_raw,
//   zip_writer_finish
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;
struct InflatedParts;
struct ZipInflate;  // zlib's state over the raw bytes of a Deflate part (zip_archive.cpp)

constexpr uint64_t ZIP_INFLATE_CAP = uint64_t(1) << 30;  // 1 GiB per part
constexpr uint64_t ZIP_RATIO_FLOOR = uint64_t(16) << 20; // ratio checked beyond 16 MiB
constexpr uint64_t ZIP_RATIO_CAP = 200;

struct ZipReader {
    zip_t* archive = nullptr;
    std::shared_ptr<const std::string> bytes;  // kept alive for archives over memory
    uint64_t inflate_cap = ZIP_INFLATE_CAP;    // tests may lower it
    InflatedParts* inflated = nullptr;         // the load's parts inflated once (inflated_parts.h), borrowed
    ZipReader() = default;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;
    ~ZipReader();
};

// Error texts are libzip's own ("Not a zip archive", "No such file" ...).
std::unique_ptr<ZipReader> zip_open_file(const std::filesystem::path& path, std::string* error);
std::unique_ptr<ZipReader> zip_open_bytes(std::shared_ptr<const std::string> bytes, std::string* error);

int64_t zip_find(const ZipReader& z, std::string_view name);
uint64_t zip_entry_count(const ZipReader& z);
std::string zip_entry_name(const ZipReader& z, uint64_t index);
// As the archive directory declares it; 0 for a bad index.
uint64_t zip_compressed_size(const ZipReader& z, int64_t index);

// Reads the part whole into out (replacing it). False with *error on any failure, and
// between its chunks of 256 KiB once `stop` is requested ("the load was stopped").
bool zip_read_whole(ZipReader& z, int64_t index, std::string& out, std::string* error,
                    const std::stop_token& stop = {});

struct ZipStream {
    zip_file_t* file = nullptr;     // the raw bytes when `own` is set, else libzip's inflated ones
    std::unique_ptr<ZipInflate> own;
    uint64_t inflated = 0;
    uint64_t compressed = 0;        // as the directory declares it
    uint64_t cap = ZIP_INFLATE_CAP;
    uint64_t window_out = 0, window_in = 0;  // where the current ratio window began (own inflate)
    bool failed = false;
    ZipStream();
    ZipStream(const ZipStream&) = delete;
    ZipStream& operator=(const ZipStream&) = delete;
    ~ZipStream();
};

bool zip_stream_open(ZipReader& z, int64_t index, ZipStream& s, std::string* error);
// Bytes read (0 at the end) or -1 on failure, including passing the cap.
int64_t zip_stream_read(ZipStream& s, char* dst, size_t cap, std::string* error);
// An XmlReadFn over a ZipStream (ctx is the ZipStream*).
int64_t zip_stream_xml_source(void* ctx, char* dst, size_t cap, std::string* error);

struct ZipWriter {
    struct Entry {
        std::string name;
        std::string data;
        ZipReader* raw_source = nullptr;  // a raw copy of this reader's entry raw_index
        uint64_t raw_index = 0;
        std::string error_prefix;         // before the archive's error text; "couldn't add entry" when empty
    };
    std::vector<Entry> entries;
    std::string finish_error_prefix;      // "couldn't write archive" when empty
};

void zip_writer_add(ZipWriter& w, std::string name, std::string data);
// Copies an entry without inflating it: same name, method, compressed bytes, CRC-32, sizes
// and time; its headers are written anew. The reader must stay open until finishing.
// A failure to open the entry reads "zip entry {index}: {}", one to copy it "copying entry: {}".
void zip_writer_add_raw(ZipWriter& w, ZipReader& source, uint64_t index);
bool zip_writer_finish(ZipWriter& w, std::string& archive, std::string* error);
