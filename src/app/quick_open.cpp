// quick_open.cpp: the scan, its order, the score and one frame's decisions.
#include "app/quick_open.h"

#include <algorithm>
#include <system_error>

#include "app/open_path.h"
#include "files/load/open_file.h"
#include "platform/utf8.h"

// ---- the scan ---------------------------------------------------------------------

static bool is_skipped_folder(std::string_view name) {
    // Names are compared exactly, case included, and only for folders met during the scan; the
    // starting folder is not tested.
    static const std::string_view SKIPPED[] = {"target", "AppData", "Windows", "node_modules", "$RECYCLE.BIN"};
    for (std::string_view s : SKIPPED)
        if (name == s) return true;
    return false;
}

static bool is_spreadsheet_extension(const std::filesystem::path& path) {
    static const std::string_view EXTENSIONS[] = {"xlsx", "xlsm", "xlsb", "xls", "ods", "csv", "tsv", "txt"};
    std::optional<std::string> ext = file_extension_lower(path);
    if (!ext) return false;
    for (std::string_view e : EXTENSIONS)
        if (*ext == e) return true;
    return false;
}

void find_workbook_files(const std::filesystem::path& folder, uint32_t depth, std::vector<std::filesystem::path>& out) {
    // The starting folder has depth 0. A folder at QUICK_OPEN_MAX_DEPTH is still listed, but the
    // calls for its subfolders return here.
    if (depth > QUICK_OPEN_MAX_DEPTH || out.size() >= QUICK_OPEN_MAX_FILES) return;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // An error ends only this folder's listing: files already found stay in out, and the caller
    // goes on with its next entry.
    for (; !ec && it != end; it.increment(ec)) {
        // Checked again for each entry, because a push or a recursive call may just have filled
        // the list.
        if (out.size() >= QUICK_OPEN_MAX_FILES) return;
        const std::filesystem::path& path = it->path();
        std::string name = path.filename().native();
        if (name.empty() || name[0] == '.') continue;
        std::error_code type_error;
        // Looks at the entry itself and not a link's target, so a link back to a parent folder
        // cannot make the recursion loop.
        std::filesystem::file_status status = it->symlink_status(type_error);
        if (type_error || std::filesystem::is_symlink(status)) continue;  // never followed
        if (std::filesystem::is_directory(status)) {
            if (!is_skipped_folder(utf8_lossy(name))) find_workbook_files(path, depth + 1, out);
        } else if (std::filesystem::is_regular_file(status) && is_spreadsheet_extension(path)) {
            out.push_back(path);
        }
    }
}

// The non-empty components other than ".": the order of the scan's paths.
static bool next_component(const std::string& s, size_t& i, std::string_view& out) {
    for (;;) {
        while (i < s.size() && s[i] == '/') i++;
        if (i >= s.size()) return false;
        size_t start = i;
        while (i < s.size() && s[i] != '/') i++;
        out = std::string_view(s).substr(start, i - start);
        // A "." is kept only at the very start: "./a" yields "." and "a", while "a/./b" yields "a"
        // and "b".
        if (out != "." || start == 0) return true;
    }
}

int compare_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string &x = a.native(), &y = b.native();
    bool root_x = !x.empty() && x[0] == '/', root_y = !y.empty() && y[0] == '/';
    if (root_x != root_y) return root_x ? -1 : 1;  // the root sorts before any name
    size_t i = 0, j = 0;
    std::string_view p, q;
    for (;;) {
        bool more_x = next_component(x, i, p), more_y = next_component(y, j, q);
        // The path that runs out first sorts first, so "a" comes before "a/b"; both ending
        // together means equal.
        if (!more_x || !more_y) return more_x == more_y ? 0 : (more_x ? 1 : -1);
        // Comparing whole components puts "a/b" before "a-b", since "a" is a prefix of "a-b";
        // plain text order would reverse them, as '-' is below '/'.
        if (int c = p.compare(q)) return c < 0 ? -1 : 1;
    }
}

void build_quick_open_index(Workbook& wb, const std::filesystem::path& root) {
    QuickOpenState state;
    find_workbook_files(root, 0, state.files);
    // Directory listing order is unspecified, so the sort gives the order that quick_open_frame
    // later keeps among equal scores.
    std::stable_sort(state.files.begin(), state.files.end(),
                     [](const std::filesystem::path& a, const std::filesystem::path& b) {
                         return compare_path_components(a, b) < 0;
                     });
    state.focus_pending = true;
    // Replaces any earlier state whole, its query and selection included.
    wb.quick_open = std::move(state);
}

// ---- the score --------------------------------------------------------------------

static char ascii_lower_byte(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

// Matches the query's bytes in order, each at its first occurrence after the previous one, and
// gives none if one is missing. Only ASCII letters ignore case. For "Report.xlsx", "re" scores 6
// for the first byte (1 + 5 at the name's start) and 4 for the second (1 + 3 for adjacency), 10 in
// all; "rp" scores 6 + 1 = 7.
std::optional<int32_t> fuzzy_path_score(std::string_view query, const std::filesystem::path& path) {
    std::optional<std::string> raw = path_file_name(path);
    if (!raw) return std::nullopt;
    std::string name = utf8_lossy(*raw);
    // An empty query matches every path that has a file name, all with the same score, so the list
    // shows in path order.
    if (query.empty()) return 0;
    int32_t score = 0;
    size_t p = 0, previous = 0;
    bool matched = false;
    for (char qc : query) {
        char q = ascii_lower_byte(qc);
        size_t i = p;
        while (i < name.size() && ascii_lower_byte(name[i]) != q) i++;
        if (i >= name.size()) return std::nullopt;
        score += 1;
        if (i == 0) score += 5;
        if (matched && i == previous + 1) score += 3;
        matched = true;
        previous = i;
        p = i + 1;
    }
    // Each full 40 bytes of name cost one point, so an 85-byte name loses 2.
    return score - (int32_t)(name.size() / 40);
}

// ---- one frame --------------------------------------------------------------------

void quick_open_frame(QuickOpenState& state, QuickOpenKeys keys, QuickOpenFrame& frame) {
    struct Match {
        int32_t score;
        // Position in state.files, not in the sorted matches; it stays meaningful after sorting
        // and cutting.
        uint64_t index;
    };
    std::vector<Match> matches;
    matches.reserve(state.files.size());
    for (uint64_t i = 0; i < state.files.size(); i++)
        if (std::optional<int32_t> s = fuzzy_path_score(state.query, state.files[i])) matches.push_back({*s, i});
    // Stable, so equal scores keep the path order of state.files. The cut to QUICK_OPEN_MAX_ROWS
    // must come after it to keep the best matches.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) { return a.score > b.score; });
    if (matches.size() > QUICK_OPEN_MAX_ROWS) matches.resize(QUICK_OPEN_MAX_ROWS);
    uint64_t n = matches.size();

    uint64_t selected = state.selected;
    if (keys.up && selected > 0) selected--;
    if (keys.down) selected++;
    // A narrower query can leave the old selection past the end: selection 9 with 3 matches
    // becomes 2. The zero case is separate because n - 1 would wrap around.
    selected = n == 0 ? 0 : std::min(selected, n - 1);
    state.selected = selected;

    frame.rows.clear();
    frame.open_choice.reset();
    frame.close = false;
    for (const Match& m : matches) {
        const std::filesystem::path& path = state.files[m.index];
        std::optional<std::string> name = path_file_name(path);
        QuickOpenRow row;
        row.name = name ? utf8_lossy(*name) : std::string();
        row.folder = path.has_parent_path() ? utf8_lossy(path.parent_path().native()) : std::string();
        row.file_index = m.index;
        frame.rows.push_back(std::move(row));
    }
    // After the clamp this test fails only when there are no rows, so enter on an empty list
    // chooses nothing.
    if (keys.enter && selected < n) frame.open_choice = frame.rows[selected].file_index;
    if (keys.escape) frame.close = true;
}

void finish_quick_open(Workbook& wb, const QuickOpenFrame& frame) {
    if (!wb.quick_open) return;
    // The choice is tested before close, so a frame with both enter and escape opens the file.
    if (frame.open_choice && *frame.open_choice < wb.quick_open->files.size()) {
        // A copy, because the reset destroys the list that holds the path before open_path uses
        // it.
        std::filesystem::path path = wb.quick_open->files[*frame.open_choice];
        wb.quick_open.reset();
        open_path(wb, path);
    } else if (frame.close) {
        wb.quick_open.reset();
    }
}
