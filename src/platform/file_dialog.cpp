// file_dialog.cpp: the file dialogs as zenity child processes.
//
// Index:
//   filter patterns, argument vectors
//   running zenity
//   file_dialogs
#include "platform/file_dialog.h"

#include <atomic>
#include <thread>

#include "platform/child_process.h"

// ---- arguments ----------------------------------------------------------------------------

static std::string ascii_case(std::string s, bool upper) {
    // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through
    // untouched.
    for (char& ch : s)
        if (upper && ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
        else if (!upper && ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return s;
}

// "--file-filter=Name | *.csv *.CSV"; zenity's patterns are case-sensitive.
static void add_filters(std::vector<std::string>& args, const std::vector<FileDialogFilter>& filters) {
    for (const FileDialogFilter& f : filters) {
        std::string a = "--file-filter=" + f.name + " |";
        // A filter without extensions matches every file.
        if (f.extensions.empty()) a += " *";
        for (const std::string& e : f.extensions) {
            std::string lower = ascii_case(e, false), upper = ascii_case(e, true);
            a += " *." + lower;
            // An extension without letters, such as "001", is the same in both cases and is listed
            // once.
            if (upper != lower) a += " *." + upper;
        }
        args.push_back(std::move(a));
    }
}

std::vector<std::string> zenity_open_args(const std::vector<FileDialogFilter>& filters, bool multiple) {
    std::vector<std::string> args{"--file-selection"};
    if (multiple) {
        args.push_back("--multiple");
        // zenity_reply_paths splits the reply at newlines, so this separator and that search must
        // stay the same.
        args.push_back("--separator=\n");
    }
    add_filters(args, filters);
    return args;
}

std::vector<std::string> zenity_save_args(const std::vector<FileDialogFilter>& filters, const std::string& proposed_name) {
    std::vector<std::string> args{"--file-selection", "--save", "--confirm-overwrite", "--filename=" + proposed_name};
    add_filters(args, filters);
    return args;
}

std::vector<std::string> zenity_folders_args() {
    return {"--file-selection", "--directory", "--multiple", "--separator=\n"};
}

std::vector<std::filesystem::path> zenity_reply_paths(int exit_code, const std::string& output) {
    std::vector<std::filesystem::path> paths;
    // A non-zero exit, as when the user cancels, gives no paths whatever was printed.
    if (exit_code != 0) return paths;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        // Empty pieces are skipped, so the newline that ends the reply adds no path: "/a\n/b\n"
        // gives /a and /b.
        if (end > start) paths.emplace_back(output.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// ---- running zenity -----------------------------------------------------------------------

static std::atomic<uint64_t> g_dialogs_shown{0};

uint64_t file_dialogs_shown() { return g_dialogs_shown.load(std::memory_order_relaxed); }

// Blocks the calling thread until zenity ends. An empty result stands alike for a cancelled dialog
// and for a zenity that could not be started.
static std::vector<std::filesystem::path> run_zenity(std::vector<std::string> args) {
    // Counted when it ends: the window then drops the input that arrived meanwhile.
    struct Count {
        // Being a destructor, this runs on every return, so an attempt that fails to start is
        // counted too.
        ~Count() { g_dialogs_shown.fetch_add(1, std::memory_order_relaxed); }
    } count;
    ChildSpawn spawn;
    spawn.program = "zenity";
    spawn.args = std::move(args);
    spawn.own_process_group = false;  // a dialog of this window, not a job to kill
    ChildProcess child;
    if (spawn_child(spawn, child)) return {};
    // GTK's warnings are drained beside the reply so that neither pipe can fill up.
    std::thread drain([fd = child.stderr_fd] { read_fd_to_end(fd); });
    std::string out = read_fd_to_end(child.stdout_fd);
    // The thread must be joined before it goes out of scope, or std::terminate is called. By then
    // both pipes have been read out and closed, and only the exit code is left to collect.
    drain.join();
    std::string error;
    std::optional<int> code = reap_child(child, error);
    // A child whose exit code could not be collected is treated like a cancelled dialog, even if
    // it printed a path.
    return zenity_reply_paths(code ? *code : 1, out);
}

// Turns the list into the single choice that open and save return; none when nothing was chosen.
// The list is taken by value so its first path can be moved out.
static std::optional<std::filesystem::path> first_path(std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return std::nullopt;
    return std::move(paths.front());
}

FileDialogs zenity_file_dialogs() {
    FileDialogs d;
    d.open = [](const std::vector<FileDialogFilter>& f) { return first_path(run_zenity(zenity_open_args(f, false))); };
    d.save = [](const std::vector<FileDialogFilter>& f, const std::string& name) {
        return first_path(run_zenity(zenity_save_args(f, name)));
    };
    // Unlike open, this passes on every chosen path, as open_folders does.
    d.open_files = [](const std::vector<FileDialogFilter>& f) { return run_zenity(zenity_open_args(f, true)); };
    d.open_folders = [] { return run_zenity(zenity_folders_args()); };
    return d;
}

// The table is built on the first call and shared from then on. It is returned by reference, so an
// entry replaced by a caller stays replaced for later callers.
FileDialogs& file_dialogs() {
    static FileDialogs dialogs = zenity_file_dialogs();
    return dialogs;
}
