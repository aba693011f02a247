// py_run_dir.cpp: the private run directory a Python macro reads.
//
// The directory is made with mkdir 0700, which fails on a name that exists,
// and every file inside is created new without following a link: another
// local user can neither plant the directory in the shared temporary folder
// nor swap tessarolune.py or macro.py before the child starts.
#include <unistd.h>

#include "macros/py_macro.h"
#include "model/sheet.h"
#include "platform/clock.h"
#include "platform/environment.h"

PythonRunDirCalls& python_run_dir_calls() {
    static PythonRunDirCalls calls{unix_time_ns};
    return calls;
}

namespace {

std::filesystem::path temp_folder() {
    std::optional<std::string> t = env_text("TMPDIR");
    if (t && !t->empty()) return *t;
    return "/tmp";
}

// A fresh name per attempt; an existing entry of that name (a directory or a
// link someone planted) is never used.
std::optional<std::string> create_run_dir(std::filesystem::path& dir) {
    std::filesystem::path base = temp_folder();
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    std::optional<std::string> error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        dir = base / ("tessarolune-py-" + std::to_string(::getpid()) + "-" + std::to_string(python_run_dir_calls().now_ns()));
        bool taken = false;
        error = create_private_directory(dir, &taken);
        if (!error) return std::nullopt;
        if (!taken) break;
    }
    return error;
}

}  // namespace

std::optional<std::string> prepare_python_run_dir(const std::vector<Sheet>& sheets, uint64_t active_sheet,
                                                  std::string_view macro_text, PythonRunRequest& request) {
    uint64_t active = active_sheet < sheets.size() ? active_sheet : 0;
    std::filesystem::path dir;
    if (std::optional<std::string> e = create_run_dir(dir)) return "Couldn't create a run dir: " + *e;

    auto fail = [&](std::string message) -> std::optional<std::string> {
        remove_tree(dir);
        return message;
    };
    auto write = [&](const char* name, std::string_view bytes) -> std::optional<std::string> {
        std::filesystem::path p = dir / name;
        if (FileError e = write_new_file(p, bytes)) return "writing " + p.string() + ": " + *e;
        return std::nullopt;
    };
    if (auto e = write("tessarolune.py", python_bridge_module())) return fail(*e);
    if (auto e = write("macro.py", macro_text)) return fail(*e);
    for (size_t i = 0; i < sheets.size(); ++i) {
        std::filesystem::path p = dir / ("input_" + std::to_string(i) + ".arrow");
        if (auto e = write_sheet_arrow(p, sheets[i], OutputFileMode::CreateNew)) return fail(*e);
    }
    if (auto e = write("meta.json", write_python_meta(sheets, active))) return fail(*e);
    request.run_dir = dir;
    request.default_sheet = active;
    return std::nullopt;
}
