// delimited_text.h: reading CSV, TSV and other delimited text into one Sheet.
//
// Index:
//   ByteSource, CsvReader, csv_reader_init, csv_next_record
//   decode_text_fallback
//   read_delimited_into_workbook
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct Workbook;

// A pull source of bytes: the count read, 0 at the end, -1 on failure (with *error).
struct ByteSource {
    int64_t (*read)(void* ctx, char* dst, size_t cap, std::string* error) = nullptr;
    void* ctx = nullptr;
};

// Quote '"' with doubled quotes inside; records end at CR, LF or CR LF; blank lines
// skipped; a leading UTF-8 byte-order mark skipped; ragged records; raw byte fields.
// A record keeps its first max_fields fields: the rest are read past, unstored, and the
// record is marked cut.
struct CsvReader {
    ByteSource src;
    char delimiter = ',';
    char buf[8192];
    size_t pos = 0, len = 0;
    bool at_start = true;
    bool done = false;
    size_t max_fields = SIZE_MAX;
    bool record_cut = false;  // the last record had more than max_fields fields
};

void csv_reader_init(CsvReader& r, ByteSource src, char delimiter);
// 1 with a record in fields, 0 at the end, -1 on a read failure (*error set).
int csv_next_record(CsvReader& r, std::vector<std::string>& fields, std::string* error);

// Valid UTF-8 unchanged; otherwise every byte taken as Latin-1.
std::string decode_text_fallback(std::string_view bytes);

// The delimited path after the file is open: header, records, labels, padding,
// installing the Sheet and the error notices of failed reads.
void read_delimited_into_workbook(Workbook& wb, const std::filesystem::path& path, char delimiter, ByteSource src);
