// app.cpp: tabs of the application object and the decisions of its frame.
//
// Index:
//   Start-up       - profile choice, first tabs, the inbox
//   Labels         - tab labels and names
//   Paths          - component-wise equality
//   Tabs           - open_in_tab, new_workbook_tab, activate_tab
//   Frame steps    - inbox, applied fonts, profile spread, requests, closing
#include "app/app.h"

#include "files/load/background_open.h"
#include "formula/calc/recalc.h"
#include "model/undo.h"
#include "platform/utf8.h"

// ---- Start-up ------------------------------------------------------------------

PerfProfile startup_perf_profile(const StartupOptions& opts) {
    return opts.pi_mode ? PerfProfile::MinMemory : detect_perf_profile();
}

void open_startup_tabs(App& app, const std::vector<std::string>& file_args, bool open_new_workbook) {
    if (!file_args.empty()) {
        // Each new tab becomes the active one, so the last argument ends up in front. A repeated
        // path only activates its existing tab.
        for (const std::string& path : file_args) open_in_tab(app, path);
        app.first_file_read.reset();  // not taken over: waited for and dropped
    } else if (open_new_workbook) {
        new_workbook_tab(app);
    } else {
        app.workbooks.push_back(new_tab_record(app));
        app.active_tab = 0;
    }
}

void start_instance_inbox(App& app, std::optional<InstanceListener> listener, RepaintHandle repaint) {
    // Without a listener `app.inbox` stays empty, and take_inbox_paths returns false at once.
    if (!listener) return;
    auto [sender, receiver] = make_channel<std::string>();
    app.inbox = std::move(receiver);
    start_instance_listener(*listener, std::move(sender), std::move(repaint));
}

// ---- Labels --------------------------------------------------------------------

// The file a tab shows, or the one it is loading.
static const std::filesystem::path* tab_path(const Workbook& wb) {
    // A set path wins over a running load. Null means the tab has neither, and callers fall back
    // to the title.
    if (wb.path) return &*wb.path;
    return wb.background_open ? &wb.background_open->path : nullptr;
}

std::string workbook_tab_label(const Workbook& wb) {
    if (const std::filesystem::path* path = tab_path(wb)) return path_stem_or_workbook(*path);
    return wb.title.empty() ? "Untitled" : wb.title;
}

// Must give the same text as workbook_tab_label, so a change to one belongs in the other too.
void workbook_tab_label_into(const Workbook& wb, std::string& out) {
    const std::filesystem::path* path = tab_path(wb);
    if (!path) {
        out.assign(wb.title.empty() ? std::string_view("Untitled") : std::string_view(wb.title));
        return;
    }
    // The file stem as std::filesystem gives it, without building paths.
    const std::string& s = path->native();
    size_t slash = s.rfind('/');
    std::string_view name = slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1);
    std::string_view stem = name;
    // A leading dot starts no extension: ".xlsx" keeps its whole name as stem, while "a.b.xlsx"
    // gives "a.b". The names "." and ".." are their own stems.
    if (name != "." && name != "..") {
        size_t dot = name.rfind('.');
        if (dot != std::string_view::npos && dot > 0) stem = name.substr(0, dot);
    }
    // A path ending in a separator has an empty name here and is labelled "Workbook". Only a stem
    // that isn't valid UTF-8 takes the slower route that builds a path.
    if (name.empty() || stem.empty())
        out.assign("Workbook");
    else if (utf8_is_valid(stem))
        out.assign(stem);
    else
        out = path_stem_or_workbook(*path);
}

// Unlike the label, this ignores a path that is still loading and gives the title instead.
std::string workbook_tab_name(const Workbook& wb) {
    if (wb.path) return path_file_name_or_workbook(*wb.path);
    return wb.title.empty() ? "Untitled" : wb.title;
}

// ---- Paths -----------------------------------------------------------------------

// The path's components without "." and the empty ones doubled or trailing
// separators leave.
static bool next_component(const std::string& s, size_t& pos, std::string_view& out) {
    for (;;) {
        if (pos >= s.size()) return false;
        // Leading separators count as one component "/", which keeps "/a" different from "a".
        // Elsewhere separators only divide: "a//b/./c/" gives "a", "b", "c". A ".." is returned
        // like any name, so "a/../b" is not equal to "b".
        if (pos == 0 && s[0] == '/') {
            pos = s.find_first_not_of('/');
            if (pos == std::string::npos) pos = s.size();
            out = "/";
            return true;
        }
        size_t end = s.find('/', pos);
        if (end == std::string::npos) end = s.size();
        std::string_view part(s.data() + pos, end - pos);
        pos = end < s.size() ? end + 1 : end;
        if (part.empty() || part == ".") continue;
        out = part;
        return true;
    }
}

// Walks both paths in step. They are equal only if both run out in the same round, so "a/b" and
// "a" differ at the second component.
bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string& x = a.native();
    const std::string& y = b.native();
    size_t i = 0, j = 0;
    std::string_view p, q;
    for (;;) {
        bool more_x = next_component(x, i, p);
        bool more_y = next_component(y, j, q);
        if (more_x != more_y) return false;
        if (!more_x) return true;
        if (p != q) return false;
    }
}

// ---- Tabs ------------------------------------------------------------------------

void activate_tab(App& app, uint64_t index) {
    if (index >= app.workbooks.size()) return;
    // Re-activating the current tab keeps its caches. The range test matters because
    // open_handed_path removes the last tab while `active_tab` still points at it.
    if (index != app.active_tab && app.active_tab < app.workbooks.size())
        release_eval_caches(*app.workbooks[app.active_tab]);
    app.active_tab = index;
    app.workbooks[index]->last_zoomed_sheet.reset();
    // The visuals belong to the one window: the tab's own look is installed again.
    app.workbooks[index]->applied_canvas_style.reset();
}

static void append_active_tab(App& app, std::unique_ptr<Workbook> wb) {
    app.workbooks.push_back(std::move(wb));
    activate_tab(app, app.workbooks.size() - 1);
}

// A tab opened from a relative start argument is the same file as the absolute
// path a second start hands over for it.
static bool same_open_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (same_path_components(a, b)) return true;
    // Two absolute or two relative paths are already settled by the comparison above. Only a mixed
    // pair needs the current directory.
    if (a.is_absolute() == b.is_absolute()) return false;
    std::error_code ea, eb;
    // `absolute` resolves no symbolic links, so a link and its target count as different files. If
    // either call fails, the paths count as different.
    std::filesystem::path x = std::filesystem::absolute(a, ea), y = std::filesystem::absolute(b, eb);
    return !ea && !eb && same_path_components(x, y);
}

std::unique_ptr<Workbook> new_tab_record(const App& app) {
    auto wb = std::make_unique<Workbook>(new_workbook_record());
    wb->perf_profile = app.perf_profile;
    wb->open_on_thread = app.open_on_thread;
    return wb;
}

// `on_thread`: read the file on a thread when the App can; else here, through load_file.
static void open_in_tab_as(App& app, const std::string& path, bool on_thread) {
    std::filesystem::path wanted(path);
    // Looks for the path before any reading starts. tab_path also covers tabs still loading, so
    // asking twice for a slow file starts one load.
    for (uint64_t i = 0; i < app.workbooks.size(); i++) {
        const std::filesystem::path* shown = tab_path(*app.workbooks[i]);
        if (shown && same_open_path(*shown, wanted)) {
            activate_tab(app, i);
            return;
        }
    }
    std::unique_ptr<Workbook> wb = new_tab_record(app);
    const bool ahead = app.first_file_read && background_open_fits(*app.first_file_read, *wb, wanted);
    // The move empties `app.first_file_read`, so at most one tab takes over the early read. If it
    // doesn't fit this path, it stays for a later tab and a new load starts here.
    if (on_thread && app.open_on_thread && ahead)
        wb->background_open = std::move(app.first_file_read);
    else if (on_thread && app.open_on_thread)
        start_background_open(*wb, wanted, *app.open_on_thread);
    else
        app.load_file(*wb, wanted);
    // The load above may already be running. The record lives on the heap, so its address holds
    // when the vector grows.
    append_active_tab(app, std::move(wb));
}

void open_in_tab(App& app, const std::string& path) { open_in_tab_as(app, path, true); }

void new_workbook_tab(App& app) {
    std::unique_ptr<Workbook> wb = new_tab_record(app);
    new_workbook(*wb);
    wb->selection = Selection{0, 0, 0, 0};  // typing goes to A1 at once
    std::string title = "Book";
    // With "Book1" and "Book3" open, the new tab is "Book2". A saved "Book1.xlsx" is compared with
    // its extension and doesn't block "Book1". If all 999 are taken, the title stays "Book".
    for (int n = 1; n <= 999; n++) {
        std::string candidate = "Book" + std::to_string(n);
        bool taken = false;
        for (const auto& other : app.workbooks)
            if (workbook_tab_name(*other) == candidate) {
                taken = true;
                break;
            }
        if (!taken) {
            title = std::move(candidate);
            break;
        }
    }
    wb->title = std::move(title);
    append_active_tab(app, std::move(wb));
}

// ---- Frame steps -----------------------------------------------------------------

// A path another start handed over that cannot be opened makes no tab: the tab the user
// is in says "Couldn't open {path}: {reason}". So that it is known at once, it is read here.
static void open_handed_path(App& app, const std::string& path) {
    // Tab count and active index are taken before opening; the count shows afterwards whether a
    // tab was added, the index which one to return to.
    const size_t tabs = app.workbooks.size();
    const uint64_t was = app.active_tab;
    open_in_tab_as(app, path, false);
    // An unchanged count means the path was already open and its tab is now active. With no tab
    // beforehand there is none to carry the message, so the new one stays.
    if (tabs == 0 || app.workbooks.size() != tabs + 1) return;
    const Workbook& opened = *app.workbooks.back();
    // Only a tab with no sheets and a notice counts as a failure. A file that loaded with a notice
    // keeps its tab.
    if (!opened.sheets.empty() || !opened.error_notice) return;
    // Copied because `opened` refers to the tab that `pop_back` destroys below.
    std::string reason = *opened.error_notice;
    // Strips the loader's own opening words, so the message doesn't say twice that opening failed.
    for (std::string_view prefix : {"Failed to open file: ", "Failed to open workbook: "})
        if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    app.workbooks.pop_back();
    activate_tab(app, was < app.workbooks.size() ? was : 0);
    app.workbooks[app.active_tab]->error_notice = "Couldn't open " + path + ": " + reason;
}

bool take_inbox_paths(App& app) {
    if (!app.inbox) return false;
    bool any = false;
    // Drains the channel in one call, so several paths handed over together open in their order of
    // arrival, the last one ending up active.
    while (std::optional<std::string> path = channel_try_receive(*app.inbox)) {
        open_handed_path(app, *path);
        any = true;
    }
    return any;
}

// Needs `active_tab` to name an open tab. The active tab's own used ids are left out unless
// another tab uses them too.
void collect_applied_font_ids(App& app) {
    Workbook& active = *app.workbooks[app.active_tab];
    std::vector<uint16_t>& applied = active.installed_font_ids;
    applied.clear();
    for (uint64_t i = 0; i < app.workbooks.size(); i++) {
        if (i == app.active_tab) continue;
        // Background tabs using 3, 5 and then 5, 8 give 3, 5, 8, in order of first appearance.
        for (uint16_t id : app.workbooks[i]->used_font_ids) {
            bool seen = false;
            for (uint16_t have : applied)
                if (have == id) {
                    seen = true;
                    break;
                }
            if (!seen) applied.push_back(id);
        }
    }
}

void spread_perf_profile(App& app) {
    if (app.active_tab >= app.workbooks.size()) return;
    PerfProfile now = app.workbooks[app.active_tab]->perf_profile;
    PerfProfile before = app.perf_profile;
    // Kept in the App as well, because new_tab_record gives this profile to tabs opened later.
    app.perf_profile = now;
    for (auto& wb : app.workbooks) wb->perf_profile = now;
    // The copying above runs on every call, so a tab that differs is levelled even when the active
    // profile hasn't changed. Only the trimming waits for a change.
    if (now == before) return;
    for (uint64_t i = 0; i < app.workbooks.size(); i++) {
        Workbook& wb = *app.workbooks[i];
        trim_undo_history(wb);
        if (i != app.active_tab) release_eval_caches(wb);
    }
}

void carry_out_open_requests(App& app) {
    if (app.active_tab >= app.workbooks.size()) return;
    std::vector<OpenRequest> requests;
    // Opening a tab changes `active_tab`, so the list is taken out first. The swap also empties
    // the workbook's list, so each request runs once, and those added meanwhile wait for the next
    // call.
    requests.swap(app.workbooks[app.active_tab]->pending_open_requests);
    for (const OpenRequest& r : requests) {
        if (r.kind == OpenRequest::Kind::NewWorkbook)
            new_workbook_tab(app);
        else
            open_in_tab(app, r.path);
    }
}

void close_tab(App& app, uint64_t index) {
    if (index >= app.workbooks.size()) return;
    // The load moves to `stopping_opens` before the workbook is erased, so destroying the tab
    // doesn't drop it while its thread may still be running.
    if (std::shared_ptr<BackgroundOpen>& open = app.workbooks[index]->background_open) {
        stop_background_open(*open);
        app.stopping_opens.push_back(std::move(open));
    }
    app.workbooks.erase(app.workbooks.begin() + (ptrdiff_t)index);
    // With tab 2 active, closing tab 0 gives index 1, the same workbook. Closing the active tab
    // keeps the index, so its right neighbour moves in, or the left one if it was last. Closing
    // the only tab leaves 0 with an empty list.
    if ((app.active_tab > index || app.active_tab >= app.workbooks.size()) && app.active_tab > 0) app.active_tab--;
}

void drop_ended_opens(App& app) {
    // A load whose flag is still false stays in the list for a later call.
    std::erase_if(app.stopping_opens, [](const std::shared_ptr<BackgroundOpen>& open) {
        return open->done.load(std::memory_order_acquire);
    });
}
