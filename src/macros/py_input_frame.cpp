// py_input_frame.cpp: a sheet's stored values as an Arrow table. A column
// holding any Text becomes a string column (numbers, dates and booleans as
// their texts), every other column a float column; Empty cells and cells past
// a short row's end are nulls.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "arrow/arrow_ipc_writer.h"
#include "macros/py_macro.h"
#include "model/format/date_serial.h"
#include "model/format/display_text.h"
#include "model/sheet.h"

namespace {

// Row-major passes: the grid is a vector of rows, so walking it column by
// column would touch every row once per column.
std::vector<uint8_t> text_columns(const Grid& grid, uint64_t cols) {
    std::vector<uint8_t> has_text(cols, 0);
    for (const std::vector<Cell>& row : grid) {
        uint64_t n = std::min<uint64_t>(row.size(), cols);
        for (uint64_t j = 0; j < n; ++j) has_text[j] |= row[j].kind == CellKind::Text;
    }
    return has_text;
}

// False when a text is too long for a view.
bool append_cell(ArrowColumnBuffers& c, const Cell& cell, std::string& scratch) {
    if (cell.kind == CellKind::Empty) {
        arrow_append_null(c);
        return true;
    }
    if (c.kind == ArrowColumnKind::Float64) {
        arrow_append_number(c, cell.kind == CellKind::Bool ? (cell.boolean ? 1.0 : 0.0) : cell.number);
        return true;
    }
    switch (cell.kind) {
    case CellKind::Number: scratch = general_number_text(cell.number); return arrow_append_text(c, scratch);
    case CellKind::DateTime: scratch = date_serial_text(cell.number); return arrow_append_text(c, scratch);
    case CellKind::Bool: return arrow_append_text(c, cell.boolean ? "TRUE" : "FALSE");
    default: return arrow_append_text(c, cell.text());
    }
}

}  // namespace

std::optional<std::string> write_sheet_arrow(const std::filesystem::path& path, const Sheet& sheet, OutputFileMode mode) {
    std::unordered_set<std::string_view> names;
    for (const std::string& label : sheet.column_labels)
        if (!names.insert(label).second)
            return "building DataFrame: column with name '" + label + "' has more than one occurrence";

    uint64_t cols = sheet.column_labels.size(), rows = sheet.grid.size();
    std::vector<uint8_t> has_text = text_columns(sheet.grid, cols);
    std::vector<ArrowColumnBuffers> columns;
    columns.reserve(cols);
    for (uint64_t j = 0; j < cols; ++j)
        columns.push_back(arrow_column_start(sheet.column_labels[j],
                                             has_text[j] ? ArrowColumnKind::Utf8View : ArrowColumnKind::Float64, rows));
    std::string scratch;
    for (const std::vector<Cell>& row : sheet.grid) {
        uint64_t n = std::min<uint64_t>(row.size(), cols);
        for (uint64_t j = 0; j < n; ++j)
            if (!append_cell(columns[j], row[j], scratch))
                return "writing Arrow IPC: a text in column '" + sheet.column_labels[j] + "' is longer than 2 GiB";
        for (uint64_t j = n; j < cols; ++j) arrow_append_null(columns[j]);
    }

    int fd = -1;
    if (FileError e = open_output_file(path, mode, fd)) return "creating " + path.string() + ": " + *e;
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::optional<std::string> error = write_arrow_ipc_file(fd, columns, sheet.grid.size());
    if (::close(fd) != 0 && !error) error = std::string(std::strerror(errno));
    if (error) {
        if (regular) ::unlink(path.c_str());  // never a device or pipe given as the path
        return "writing Arrow IPC: " + *error;
    }
    return std::nullopt;
}
