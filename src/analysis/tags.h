// tags.h: cell tags kept inside a workbook file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CellTag {
    std::string sheet;
    std::string cell;
    std::string tag;
    std::optional<std::string> note;
    std::optional<std::string> author;   // "agent" when the writer gives none
    std::optional<std::string> created;  // UTC time stamp, filled by the store
};

// Adds the tags to the workbook file and rewrites it. On success `total` is the
// number of tags the workbook holds afterwards; on failure `error` says why.
bool add_cell_tag(const std::string& workbook_path, const std::vector<CellTag>& tags, uint64_t& total,
                  std::string& error);

// Reads every tag of the workbook file, or fails with `error`.
bool read_cell_tags(const std::string& workbook_path, std::vector<CellTag>& tags, std::string& error);
