// arrow_ipc_writer.h: an Arrow IPC file of one record batch, from columns
// built in contiguous buffers.
//
// Index:
//   ArrowColumnKind, ArrowColumnBuffers   nullable float64 or UTF-8 string-view columns
//   arrow_column_start, arrow_append_null, arrow_append_number, arrow_append_text
//   write_arrow_ipc_file                  schema, one record batch, footer; no compression
//
// The file is what `pyarrow.ipc.open_file` and `polars.read_ipc` read:
// metadata version V5, little-endian, every buffer 8-byte aligned.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ArrowColumnKind : uint8_t { Float64, Utf8View };

// Long strings of a view column go to data buffers of about this size.
inline constexpr uint64_t ARROW_VIEW_BUFFER_BYTES = uint64_t(1) << 20;

struct ArrowColumnBuffers {
    std::string name;
    ArrowColumnKind kind = ArrowColumnKind::Float64;
    uint64_t length = 0;
    uint64_t null_count = 0;
    std::vector<uint8_t> validity;     // bit i (LSB first) set when value i is present
    std::vector<double> numbers;       // Float64
    std::vector<uint8_t> views;        // Utf8View: 16 bytes per value
    std::vector<std::string> data;     // Utf8View: the variadic data buffers
};

// An empty column with capacity for `rows` values.
ArrowColumnBuffers arrow_column_start(std::string name, ArrowColumnKind kind, uint64_t rows);
void arrow_append_null(ArrowColumnBuffers& column);
void arrow_append_number(ArrowColumnBuffers& column, double value);
// False when the text is longer than a view can address (2 GiB).
bool arrow_append_text(ArrowColumnBuffers& column, std::string_view text);

// Writes the whole file to an open descriptor, all columns `rows` long.
// Returns the writer's message on failure (a system error or a column of the wrong length).
std::optional<std::string> write_arrow_ipc_file(int fd, const std::vector<ArrowColumnBuffers>& columns, uint64_t rows);
