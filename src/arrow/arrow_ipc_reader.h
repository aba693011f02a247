// arrow_ipc_reader.h: Arrow IPC files read into checked views of their buffers.
//
// Index:
//   ArrowKind, ArrowFieldType      the column types we read
//   ArrowArray, ArrowBatch, ArrowTable
//   ArrowReadLimits
//   read_arrow_ipc_file            footer, schema, record batches; LZ4 frame and zstd bodies
//   ArrowValueKind, ArrowValue, arrow_value
//
// The bytes are untrusted. Every flatbuffer is run through the flatbuffers
// Verifier, every buffer must lie inside its message body, offsets must rise
// and stay inside their data, views must name existing buffers and ranges,
// and a compressed buffer must inflate to exactly its declared size, which is
// capped. Any violation, and any column of a type outside ArrowKind (8- and
// 16-bit integers, dates, times, durations, decimals, structs, dictionaries,
// fixed-size and view lists, maps, unions...), makes the whole file unreadable.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class ArrowKind : uint8_t {
    Null,
    Bool,
    Int,    // signed, 32 or 64 bits
    UInt,   // unsigned, 32 or 64 bits
    Float,  // 16, 32 or 64 bits
    Utf8,
    LargeUtf8,
    Utf8View,
    Binary,
    LargeBinary,
    BinaryView,
    List,
    LargeList,
};

// One array of a record batch; pointers lead into the file bytes or into the
// table's inflated buffers and have been checked against `length`.
struct ArrowArray {
    ArrowKind kind = ArrowKind::Null;
    uint8_t byte_width = 0;            // Int, UInt, Float
    int64_t length = 0;
    const uint8_t* validity = nullptr;  // null: every value present
    const uint8_t* values = nullptr;    // bits, fixed-width values or 16-byte views
    const uint8_t* offsets = nullptr;   // 32- or 64-bit offsets (Large kinds)
    const uint8_t* data = nullptr;      // bytes of Utf8 and Binary kinds
    std::vector<const uint8_t*> view_buffers;
    std::vector<int64_t> view_buffer_sizes;
    int32_t child = -1;                 // lists: index of the values array in the batch
};

struct ArrowBatch {
    int64_t length = 0;
    std::vector<ArrowArray> arrays;  // depth first, as the file lists them
    std::vector<int32_t> columns;    // top-level array index of each column
};

struct ArrowTable {
    std::vector<std::string> names;  // one per column, in file order (UTF-8, invalid bytes replaced)
    uint64_t rows = 0;               // over the batches read
    std::vector<ArrowBatch> batches;
    std::shared_ptr<const std::string> bytes;         // the file, which the arrays point into
    std::vector<std::unique_ptr<uint8_t[]>> inflated;  // decompressed buffers
};

struct ArrowReadLimits {
    uint64_t max_rows = UINT64_MAX;                        // later batches are not read
    uint64_t max_inflated_bytes = uint64_t(1) << 31;       // all decompressed buffers together
    uint32_t max_nesting = 16;                             // lists in lists
};

// None when the bytes are not a readable Arrow IPC file of accepted types.
std::optional<ArrowTable> read_arrow_ipc_file(std::shared_ptr<const std::string> bytes,
                                              const ArrowReadLimits& limits = {});

enum class ArrowValueKind : uint8_t { Null, Bool, Number, Text, Display };

// One value: numbers of every width as a double, UTF-8 texts as Text, byte
// strings and lists as a display text ("[1, 2, 3]", b"\x00ab").
struct ArrowValue {
    ArrowValueKind kind = ArrowValueKind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
};

// Display texts are cut to this many bytes (the largest cell text of a workbook).
inline constexpr size_t ARROW_DISPLAY_TEXT_MAX = 32767;

ArrowValue arrow_value(const ArrowBatch& batch, int32_t array, int64_t row);
