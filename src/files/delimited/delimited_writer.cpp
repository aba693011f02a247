// delimited_writer.cpp: CSV/TSV records through an 8 KiB buffer.
//
// Index:
//   append_delimited_field
//   record writer (buffer, padding)
//   write_delimited_sheet
#include "files/delimited/delimited_writer.h"

#include <algorithm>

#include "model/format/display_text.h"
#include "model/sheet.h"

// Turns a sheet into delimited records of equal width and saves them through an atomic file.
// write_delimited_sheet fixes the width, begins the file, then passes labels and rows to
// write_record, which quotes fields and collects the text in a buffer, written out once it reaches
// this size. Leftover text is written before the commit, and an error on the way returns without
// committing.
static constexpr size_t k_buffer_size = 8192;

// ---- append_delimited_field ----------------------------------------------------

void append_delimited_field(std::string& out, std::string_view field, char delimiter) {
    bool quote = false;
    for (char ch : field)
        if (ch == delimiter || ch == '"' || ch == '\r' || ch == '\n') { quote = true; break; }
    if (!quote) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char ch : field) {
        // An inner quote goes out twice: a"b becomes "a""b".
        if (ch == '"') out.push_back('"');
        out.push_back(ch);
    }
    out.push_back('"');
}

// ---- record writer -----------------------------------------------------------------

struct RecordWriter {
    AtomicFile file;
    std::string buffer;
    char delimiter = ',';
    uint64_t field_count = 0;  // every record is padded to this many fields
};

// Fields given by a callback for index i < given; the rest are empty.
template <class FieldText>
static FileError write_record(RecordWriter& w, uint64_t given, FieldText field_text) {
    if (w.field_count == 0) return std::nullopt;
    // With nothing given, the test stops before the callback is called. Otherwise index 0 may be
    // asked for twice, here and in the loop, so the callback must give the same text each time.
    if (w.field_count == 1 && (given == 0 || field_text(0).empty())) {
        // A lone empty field would otherwise be an empty line, which readers skip.
        w.buffer.append("\"\"");
    } else {
        // With a comma, a width of four and the two fields a and b, the loop writes a,b,, and
        // leaves the last two empty.
        for (uint64_t i = 0; i < w.field_count; ++i) {
            if (i) w.buffer.push_back(w.delimiter);
            if (i < given) append_delimited_field(w.buffer, field_text(i), w.delimiter);
        }
    }
    w.buffer.push_back('\n');
    // Checked only between records, so one long record can pass the limit and goes out whole.
    if (w.buffer.size() >= k_buffer_size) {
        if (FileError e = atomic_file_write(w.file, w.buffer.data(), w.buffer.size())) return e;
        w.buffer.clear();
    }
    return std::nullopt;
}

// ---- write_delimited_sheet -----------------------------------------------------------

FileError write_delimited_sheet(const Sheet& sheet, bool header, char delimiter, const std::filesystem::path& path) {
    RecordWriter w;
    w.delimiter = delimiter;
    w.field_count = sheet.column_labels.size();
    // The width has to be known before the first record, because a later row can be longer than
    // the labels.
    for (const auto& row : sheet.grid) w.field_count = std::max<uint64_t>(w.field_count, row.size());
    w.buffer.reserve(k_buffer_size * 2);

    if (FileError e = atomic_file_begin(w.file, path)) return e;
    if (header) {
        const auto& labels = sheet.column_labels;
        if (FileError e = write_record(w, labels.size(), [&](uint64_t i) { return std::string_view(labels[i]); }))
            return e;
    }
    std::string text;
    for (const auto& row : sheet.grid) {
        FileError e = write_record(w, row.size(), [&](uint64_t i) -> std::string_view {
            // text lives outside the callback so the returned view stays valid until the next cell
            // replaces it.
            text = cell_display_text(row[i]);
            return text;
        });
        if (e) return e;
    }
    if (!w.buffer.empty())
        if (FileError e = atomic_file_write(w.file, w.buffer.data(), w.buffer.size())) return e;
    return atomic_file_commit(w.file);
}
