// open_file.h: the one entry through which a file's content becomes a Workbook's.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct Workbook;
struct LoadProgress;  // files/load/load_progress.h

struct OpenOptions {
    // Keep every formula's stored result as the file gave it (benchmarks compare with them);
    // otherwise formulas without a stored value, or every formula of a file asking for a full
    // calculation on load, are computed once the workbook is read.
    bool keep_stored_results = false;
    // When given, the load notes its steps there as it goes (another thread may read it).
    LoadProgress* progress = nullptr;
};

// Clears history, caches and the macro, then reads workbook packages through
// load_workbook and everything else as delimited text. Failures go to the error notice.
void open_file(Workbook& wb, const std::filesystem::path& path, const OpenOptions& options);
inline void open_file(Workbook& wb, const std::filesystem::path& path) { open_file(wb, path, OpenOptions{}); }

// open_file in parts, for a load on another thread (files/load/background_open.h):
// read_file_content fills a Workbook record of the thread's own (it reads only the
// record's profile, header flag and cell limit); compute_file_results computes on that
// record what the file stored no results for; move_file_content clears `wb` as open_file
// does and moves into it what those two wrote (the engine's caches with the sheets);
// place_file_cursor then does what open_file does last. finish_file_open is the two
// after the read in one, on the same record.
void read_file_content(Workbook& wb, const std::filesystem::path& path, LoadProgress* progress);
// Nothing after a failed read or with `options.keep_stored_results`; else formulas
// without a stored value, or every formula of a package asking for a full calculation on
// load. True when every formula was computed. A stop asked for on `options.progress` ends
// the computation between sheets and batches and throws LoadStopped: the record then holds
// half the results and is given up, as a stopped read is.
bool compute_file_results(Workbook& wb, const std::filesystem::path& path, const OpenOptions& options);
void move_file_content(Workbook& wb, Workbook&& read);
// The file counts as unedited; the cursor is where the file saved it, else the top-left cell.
void place_file_cursor(Workbook& wb);
void finish_file_open(Workbook& wb, const std::filesystem::path& path, const OpenOptions& options);
// Whether the package's workbook part asks for a full calculation on load (calcPr).
bool package_asks_full_calculation(const std::filesystem::path& path);

// The lower-cased extension as open_file decides it; none for names such as ".csv",
// "name." or "..", and for extensions that are not UTF-8.
std::optional<std::string> file_extension_lower(const std::filesystem::path& path);
// The last normal component of the path; none when there is none or it is "..".
std::optional<std::string> path_file_name(const std::filesystem::path& path);

// The largest file a load without a window reads.
inline constexpr uint64_t HEADLESS_FILE_MAX_BYTES = uint64_t(4) << 30;

// Why a load without a window (the tool server, the command-line modes) must not read
// this path, or none when it may: the name must end in a spreadsheet extension (.xlsx,
// .xlsm, .xlsb, .xls, .ods, .csv, .tsv, .txt), the path hold no NUL or line break, the
// file behind every link lie outside /proc, /sys and /dev, be a regular file and be no
// larger than `max_bytes`. A path that does not exist is left to the load to report.
std::optional<std::string> headless_file_refusal(const std::filesystem::path& path,
                                                 uint64_t max_bytes = HEADLESS_FILE_MAX_BYTES);

// open_file for a load without a window: a path headless_file_refusal refuses becomes the
// error notice, and nothing is read.
void open_headless_file(Workbook& wb, const std::filesystem::path& path);
