// quick_open.h: finding spreadsheets on disk by a few letters of their name.
//
// Index:
//   QUICK_OPEN_*             the limits
//   find_workbook_files      the bounded depth-first scan
//   build_quick_open_index   scan, sort, a fresh state in the workbook
//   compare_path_components  the sort's order
//   fuzzy_path_score         a subsequence score of the file name
//   QuickOpenRow, QuickOpenKeys, QuickOpenFrame
//   quick_open_frame         one frame's ranking, selection, Enter and Escape
//   finish_quick_open        the choice opened through open_path, or the close
//
// The scan runs on the GUI thread inside the frame that asked for it; its
// limits keep it short. The window itself is app/gui/quick_open_window.cpp.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/workbook.h"

inline constexpr uint32_t QUICK_OPEN_MAX_DEPTH = 5;    // folders below the root
inline constexpr size_t QUICK_OPEN_MAX_FILES = 4000;
inline constexpr size_t QUICK_OPEN_MAX_ROWS = 200;

// Appends the spreadsheets (xlsx, xlsm, xlsb, xls, ods, csv, tsv, txt in any
// ASCII case) of `folder` and its folders down to depth 5, depth first in the
// file system's order, until the list holds 4,000. Names starting with "."
// and symbolic links are skipped, and so are the folders "target", "AppData",
// "Windows", "node_modules" and "$RECYCLE.BIN" (exact case). Folders that
// cannot be read are skipped silently.
void find_workbook_files(const std::filesystem::path& folder, uint32_t depth, std::vector<std::filesystem::path>& out);

// Replaces the workbook's quick-open state with the sorted scan of `root`, an
// empty query, row 0 and the field's focus pending.
void build_quick_open_index(Workbook& wb, const std::filesystem::path& root);

// Component by component, each by its bytes.
int compare_path_components(const std::filesystem::path& a, const std::filesystem::path& b);

// None when the file name (ASCII case folded) does not hold the query's bytes
// in order; else 1 a byte, +5 at the name's start, +3 right after the previous
// match, minus the name's length / 40. An empty query scores 0.
std::optional<int32_t> fuzzy_path_score(std::string_view query, const std::filesystem::path& path);

struct QuickOpenRow {
    std::string name;    // the file name, U+FFFD for bytes that are not UTF-8
    std::string folder;  // the parent folder likewise; the row's hover text
    uint64_t file_index = 0;
};

// Key presses of this frame; several of one key count once.
struct QuickOpenKeys {
    bool up = false, down = false, enter = false, escape = false;
};

struct QuickOpenFrame {
    std::vector<QuickOpenRow> rows;
    std::optional<uint64_t> open_choice;  // an index into the state's files
    bool close = false;
};

// Ranks the files by the query as it stood before this frame's typing (stable,
// best first, at most 200 rows), moves the selection (Up, then Down, then
// clamped to the rows) and notes Enter on a row and Escape.
void quick_open_frame(QuickOpenState& state, QuickOpenKeys keys, QuickOpenFrame& frame);

// After the window: a choice drops the state and goes to open_path; a close
// only drops it.
void finish_quick_open(Workbook& wb, const QuickOpenFrame& frame);
