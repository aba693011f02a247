// tags.h: cell tags kept inside a workbook file, in the very hidden sheet "_qx_tags".
//
// Index:
//   CellTag, TAG_* constants
//   add_cell_tag        append tags and rewrite the archive (the only writer)
//   read_cell_tags      every tag of a file, in row order
//   attach_kpi_tags     tag texts onto the KPI records of their cells
//   parts: find_tags_sheet_target, largest_number_after, write_tags_sheet_xml,
//          write_inline_string_cell, read_zip_text_entry, default_tags_sheet_path,
//          cell_text_trimmed
//
// The tag sheet is one row per tag under a header row: sheet, cell, tag, note, author,
// created, every cell an inline string. An add reads the tags there, appends the new ones
// (cell trimmed and upper-cased, author "agent" and the UTC minute filled in) and writes a
// new archive: every other entry copied raw in its order, then the tag part and, the first
// time, workbook.xml, its relationships and the content types with the sheet registered.
// The new archive replaces the file through a temporary "*.xlsx.qxtmp" beside it (fsync,
// permissions kept, symbolic links followed) under an advisory lock, so concurrent adds
// keep each other's tags. Every failure leaves the file as it was and is returned as a
// message ("couldn't read {}: {}", "not a valid xlsx zip: {}", ...).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KpiRecord;
struct ZipReader;
struct ValueRange;
struct ReaderCell;

struct CellTag {
    std::string sheet;
    std::string cell;
    std::string tag;
    std::optional<std::string> note;
    std::optional<std::string> author;   // "agent" when the writer gives none
    std::optional<std::string> created;  // "YYYY-MM-DD HH:MM" UTC, filled by the store
};

inline constexpr std::string_view TAG_SHEET_NAME = "_qx_tags";
inline constexpr std::string_view TAG_SHEET_STATE = "veryHidden";
inline constexpr std::string_view TAG_RELATIONSHIP_TARGET = "worksheets/sheetQxTags.xml";
inline constexpr std::string_view TAG_RELATIONSHIP_TYPE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr std::string_view TAG_CONTENT_TYPE =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr std::string_view TAG_TEMP_EXTENSION = "xlsx.qxtmp";
inline constexpr std::string_view TAG_DEFAULT_AUTHOR = "agent";
inline constexpr std::string_view TAG_HEADERS[6] = {"sheet", "cell", "tag", "note", "author", "created"};

// On success `total` is the number of tags the workbook holds afterwards. A tag without a
// sheet or a tag text is refused before anything is written.
bool add_cell_tag(const std::string& workbook_path, const std::vector<CellTag>& tags, uint64_t& total,
                  std::string& error);

// An empty list when the workbook has no sheet "_qx_tags"; an error when it cannot be opened
// ("couldn't open {}: {}") or names a tag sheet that cannot be read ("couldn't read tag sheet {}: {}").
bool read_cell_tags(const std::string& workbook_path, std::vector<CellTag>& tags, std::string& error);

// Records whose sheet (Unicode lower case) and cell (exact) a tag names get that cell's tag
// texts, in tag order, duplicates kept; other records are left alone.
void attach_kpi_tags(std::vector<KpiRecord>& records, const std::vector<CellTag>& tags);

std::string_view default_tags_sheet_path();
// The archive path of the tag sheet named in the workbook part, resolved against "xl/";
// none when the workbook names none (by the text search of name="_qx_tags", its r:id and
// that relationship's Target). A target that climbs above the package root or holds "\"
// or NUL sets `error`.
std::optional<std::string> find_tags_sheet_target(std::string_view workbook_xml, std::string_view rels_xml,
                                                  std::string* error);
// The largest unsigned 32-bit number directly after any occurrence of the marker; 0 for none.
uint32_t largest_number_after(std::string_view text, std::string_view marker);
std::string write_tags_sheet_xml(const std::vector<CellTag>& tags);
std::string write_inline_string_cell(uint64_t row, uint64_t col, std::string_view text);
// The whole entry as UTF-8 text: "missing {}: {}" or "couldn't read {}: {}" on failure.
bool read_zip_text_entry(ZipReader& archive, std::string_view name, std::string& text, std::string& error);
// The reader's text of a cell with Unicode white space trimmed; "" for none or an empty cell.
std::string cell_text_trimmed(const ValueRange& range, const ReaderCell* cell);
