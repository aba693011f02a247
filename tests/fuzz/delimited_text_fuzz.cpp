// Fuzz target: the delimited text reader, record by record and into a workbook. The first
// byte picks the delimiter (comma, semicolon, tab or bar); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/delimited/delimited_text.h"
#include "model/workbook.h"

namespace {
struct Bytes {
    const char* data;
    size_t size;
    size_t pos = 0;
};

int64_t read_bytes(void* ctx, char* dst, size_t cap, std::string*) {
    Bytes* b = static_cast<Bytes*>(ctx);
    size_t n = std::min(cap, b->size - b->pos);
    std::memcpy(dst, b->data + b->pos, n);
    b->pos += n;
    return (int64_t)n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    char delimiter = ",;\t|"[data[0] & 3];
    const char* text = reinterpret_cast<const char*>(data) + 1;
    Bytes records{text, size - 1};
    CsvReader r;
    csv_reader_init(r, ByteSource{read_bytes, &records}, delimiter);
    std::vector<std::string> fields;
    std::string error;
    while (csv_next_record(r, fields, &error) == 1) {
    }
    decode_text_fallback(std::string_view(text, size - 1));
    Bytes file{text, size - 1};
    Workbook wb = new_workbook_record();
    read_delimited_into_workbook(wb, "fuzz.csv", delimiter, ByteSource{read_bytes, &file});
    return 0;
}
