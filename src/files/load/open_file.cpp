// open_file.cpp: the common steps of every open, and the dispatch by extension.
//
// Index:
//   path_file_name, file_extension_lower
//   file byte source (8 KiB reads straight into the record reader's buffer; a stop ends it)
//   open_file: clear, read_file_content, compute_file_results, move_file_content,
//              place_file_cursor, finish_file_open
//   headless_file_refusal, open_headless_file
#include "files/load/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "files/delimited/delimited_text.h"
#include "files/load/load_progress.h"
#include "files/load/load_workbook.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/zip_archive.h"
#include "formula/calc/formula_cache.h"
#include "formula/calc/recalc.h"
#include "model/workbook.h"
#include "platform/utf8.h"

// ---- names ----

std::optional<std::string> path_file_name(const std::filesystem::path& path) {
    // The last component other than "." (and empty ones from repeated slashes).
    const std::string& s = path.native();
    size_t end = s.size();
    for (;;) {
        while (end > 0 && s[end - 1] == '/') --end;
        if (end == 0) return std::nullopt;
        size_t start = s.rfind('/', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string part = s.substr(start, end - start);
        if (part == ".") {
            // A leading "." is the current folder itself, not a name.
            if (start == 0) return std::nullopt;
            end = start;
            continue;
        }
        if (part == "..") return std::nullopt;
        return part;
    }
}

std::optional<std::string> file_extension_lower(const std::filesystem::path& path) {
    std::optional<std::string> name = path_file_name(path);
    if (!name) return std::nullopt;
    size_t dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) return std::nullopt;
    std::string ext = name->substr(dot + 1);
    if (!utf8_is_valid(ext)) return std::nullopt;
    return ascii_lower(ext);
}

// ---- file source ----

namespace {

struct FileSource {
    int fd = -1;
    const LoadProgress* progress = nullptr;  // its stop is checked before every read
};

int64_t fd_read(void* ctx, char* dst, size_t cap, std::string* error) {
    const FileSource& source = *static_cast<const FileSource*>(ctx);
    const int fd = source.fd;
    if (load_progress_stop_requested(source.progress)) {
        *error = LoadStopped{}.what();
        return -1;
    }
    for (;;) {
        ssize_t n = ::read(fd, dst, cap);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        *error = std::strerror(errno);
        return -1;
    }
}

}  // namespace

// ---- open_file ----

// What a new file's content replaces: the history, the engine's caches and the macro.
static void clear_for_new_content(Workbook& wb) {
    wb.undo_stack.clear();
    wb.redo_stack.clear();
    wb.used_font_ids.clear();
    if (wb.ast_cache) *wb.ast_cache = AstCache{};  // texts, shapes and parses of the old sheets
    wb.program_cache.reset();
    // A graph built for the old sheets would match the new ones (both at revision 0).
    wb.dependency_graph.reset();
    wb.workbook_links.reset();
    wb.embedded_macro.reset();
    wb.defined_names.clear();
    wb.unkept_contents.clear();
}

void read_file_content(Workbook& wb, const std::filesystem::path& path, LoadProgress* progress) {
    std::optional<std::string> ext = file_extension_lower(path);
    if (ext && (*ext == "xlsx" || *ext == "xlsm" || *ext == "xlsb" || *ext == "xls" || *ext == "ods")) {
        load_workbook(wb, path, progress);
        return;
    }

    wb.error_notice.reset();
    char delimiter = ext && *ext == "tsv" ? '\t' : ',';
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        wb.error_notice = std::string("Failed to open file: ") + std::strerror(errno);
        return;
    }
    // A folder opens but cannot be read; refuse it here so the open sheets survive.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        wb.error_notice = std::string("Failed to open file: ") + std::strerror(EISDIR);
        return;
    }
    FileSource source{fd, progress};
    ByteSource src{fd_read, &source};
    read_delimited_into_workbook(wb, path, delimiter, src);
    ::close(fd);
    load_progress_check_stop(progress);
}

// Every field read_file_content writes (the loaders and the delimited reader), and the
// selection and editing state it resets. A failed read leaves the sheets as they were.
void move_file_content(Workbook& wb, Workbook&& read) {
    clear_for_new_content(wb);
    wb.error_notice = std::move(read.error_notice);
    if (!read.path) return;  // every reader sets the path once the sheets are in
    wb.sheets = std::move(read.sheets);
    // What computing the results built for these sheets (their trees, programs, graphs).
    if (read.ast_cache) wb.ast_cache = std::move(read.ast_cache);
    if (read.program_cache) wb.program_cache = std::move(read.program_cache);
    if (read.formula_store_cache) wb.formula_store_cache = std::move(read.formula_store_cache);
    if (read.dependency_graph) wb.dependency_graph = std::move(read.dependency_graph);
    if (read.workbook_links) wb.workbook_links = std::move(read.workbook_links);
    wb.active_sheet = read.active_sheet;
    wb.path = std::move(read.path);
    wb.auto_calc_frames = read.auto_calc_frames;
    wb.used_font_ids = std::move(read.used_font_ids);
    wb.embedded_macro = std::move(read.embedded_macro);
    wb.defined_names = std::move(read.defined_names);
    wb.unkept_contents = std::move(read.unkept_contents);
    if (read.status_line) wb.status_line = std::move(read.status_line);
    reset_selection_and_editing(wb);
    wb.selection = read.selection;
}

bool compute_file_results(Workbook& wb, const std::filesystem::path& path, const OpenOptions& options) {
    if (wb.error_notice || options.keep_stored_results) return false;
    std::optional<std::string> ext = file_extension_lower(path);
    bool package = ext && (*ext == "xlsx" || *ext == "xlsm");
    bool every_formula = package && package_asks_full_calculation(path);
    recalc_formulas_without_values(wb, every_formula, load_progress_stop_token(options.progress));
    load_progress_check_stop(options.progress);  // what was computed before the stop is half the results
    return every_formula;
}

void place_file_cursor(Workbook& wb) {
    if (wb.error_notice) return;
    wb.file_edit_counter = wb.edit_counter;
    // A cursor from the start: where the file saved it, else the top-left cell.
    if (!wb.selection && wb.active_sheet < wb.sheets.size()) wb.selection = Selection{0, 0, 0, 0};
}

void finish_file_open(Workbook& wb, const std::filesystem::path& path, const OpenOptions& options) {
    compute_file_results(wb, path, options);
    place_file_cursor(wb);
}

void open_file(Workbook& wb, const std::filesystem::path& path, const OpenOptions& options) {
    clear_for_new_content(wb);
    read_file_content(wb, path, options.progress);
    finish_file_open(wb, path, options);
}

bool package_asks_full_calculation(const std::filesystem::path& path) {
    std::string error, text;
    std::unique_ptr<ZipReader> zip = zip_open_file(path, &error);
    if (!zip) return false;
    int64_t part = zip_find(*zip, "xl/workbook.xml");
    if (part < 0 || !zip_read_whole(*zip, part, text, &error)) return false;
    size_t at = text.find("<calcPr");
    if (at == std::string::npos) at = text.find(":calcPr");
    if (at == std::string::npos) return false;
    size_t end = text.find('>', at);
    std::string_view tag = std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at);
    return tag.find("fullCalcOnLoad=\"1\"") != std::string_view::npos ||
           tag.find("fullCalcOnLoad=\"true\"") != std::string_view::npos;
}

// ---- headless_file_refusal ----

std::optional<std::string> headless_file_refusal(const std::filesystem::path& path, uint64_t max_bytes) {
    const std::string& s = path.native();
    if (s.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) return "the path holds a NUL or a line break";
    std::optional<std::string> ext = file_extension_lower(path);
    static const char* const kinds[] = {"xlsx", "xlsm", "xlsb", "xls", "ods", "csv", "tsv", "txt"};
    bool known = false;
    for (const char* k : kinds) known = known || (ext && *ext == k);
    if (!known) return "not a spreadsheet file (the name must end in .xlsx, .xlsm, .xlsb, .xls, .ods, .csv, .tsv or .txt)";
    struct stat st;
    if (::stat(s.c_str(), &st) != 0) return std::nullopt;  // missing: the load says so in its own words
    // Where every link leads, so that a named link cannot reach the system's own files.
    char* real = ::realpath(s.c_str(), nullptr);
    if (!real) return std::string("couldn't resolve the path: ") + std::strerror(errno);
    std::string_view r = real;
    bool system = false;
    for (std::string_view root : {"/proc", "/sys", "/dev"})
        system = system || (r.substr(0, root.size()) == root && (r.size() == root.size() || r[root.size()] == '/'));
    std::free(real);
    if (system) return "files under /proc, /sys and /dev are never read";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (uint64_t(st.st_size) > max_bytes)
        return "file too large: " + std::to_string(uint64_t(st.st_size)) + " bytes (limit " + std::to_string(max_bytes) +
               ")";
    return std::nullopt;
}

void open_headless_file(Workbook& wb, const std::filesystem::path& path) {
    if (std::optional<std::string> refusal = headless_file_refusal(path)) {
        wb.error_notice = std::move(refusal);
        return;
    }
    open_file(wb, path);
}
