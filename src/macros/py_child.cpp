// py_child.cpp: one Python macro run in a child process.
//
// Index:
//   interpreter choice      uv, python3 or python, probed once per process
//   output                  pipe readers, line splitting, the error text
//   results                 writes.json, charts.json and stamp frames, read back safely
//   run_python_process
//
// The child leads a process group of its own: cancelling kills the whole
// group, and once the child has ended whatever is left of the group (a uv
// grandchild, a background process) is killed before the readers are joined,
// so nothing can keep the pipes open and hold the run.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "macros/py_macro.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/utf8.h"

// ---- interpreter choice ----

namespace {

struct InterpreterChoice {
    bool uv = false;
    std::string program;  // "python3" or "python" when not uv
};

std::mutex interpreter_mutex;
std::optional<InterpreterChoice> interpreter_choice;

const char* const NO_PYTHON = "No Python found. Install uv (recommended) or point Tessarolune at a python.exe.";

std::optional<InterpreterChoice> choose_interpreter() {
    {
        std::lock_guard<std::mutex> lock(interpreter_mutex);
        if (interpreter_choice) return interpreter_choice;
    }
    std::optional<InterpreterChoice> found;
    if (probe_interpreter("uv", {"--version"})) {
        found = InterpreterChoice{true, "uv"};
    } else {
        for (const char* program : {"python3", "python"}) {
            if (probe_interpreter(program, {"--version"}) && probe_interpreter(program, {"-c", "import sys"})) {
                found = InterpreterChoice{false, program};
                break;
            }
        }
    }
    if (found) {
        std::lock_guard<std::mutex> lock(interpreter_mutex);
        interpreter_choice = found;
    }
    return found;
}

}  // namespace

void forget_python_interpreter() {
    std::lock_guard<std::mutex> lock(interpreter_mutex);
    interpreter_choice.reset();
}

bool probe_interpreter(const std::string& program, const std::vector<std::string>& args) {
    std::optional<int> code = run_child_quietly(program, args);
    return code && *code == 0;
}

// ---- output ----

std::string drain_child_pipe_thread(int fd, const std::atomic<uint64_t>& give_up_at_ns) {
    std::string bytes;
    if (fd < 0) return bytes;
    char buf[1 << 16];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            uint64_t limit = give_up_at_ns.load(std::memory_order_relaxed);
            if (limit != 0 && monotonic_ns() >= limit) break;
            continue;
        }
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) bytes.append(buf, size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // end of file or a read error
    }
    ::close(fd);
    return bytes;
}

std::vector<std::string> split_output_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

namespace {

bool is_blank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
    return true;
}

// The failure of a macro as its user reads it: the last frame of the traceback that lies
// in the macro's own file (named as the user named it) with its source line, then the
// exception; without such a frame the last 10 non-blank lines of standard error. Then
// what the macro printed before it failed (its last 20 lines) and the exit code.
constexpr size_t ERROR_TAIL_LINES = 10, PRINTED_TAIL_LINES = 20;

std::string failure_text(std::string_view stderr_text, std::string_view stdout_text, int exit_code,
                         const std::string& script_name) {
    std::vector<std::string> lines = split_output_lines(stderr_text), kept;
    for (std::string& l : lines)
        if (!is_blank(l)) kept.push_back(std::move(l));
    // `  File ".../macro.py", line N, in f`: the macro's frames (or a syntax error's place).
    std::optional<size_t> frame;
    for (size_t i = 0; i < kept.size(); ++i) {
        const std::string& l = kept[i];
        size_t at = l.find("File \"");
        if (at == std::string::npos || l.find_first_not_of(' ') != at) continue;
        size_t close = l.find('"', at + 6);
        if (close == std::string::npos) continue;
        std::string_view file = std::string_view(l).substr(at + 6, close - at - 6);
        if (file == "macro.py" || (file.size() > 9 && file.substr(file.size() - 9) == "/macro.py")) frame = i;
    }
    std::string out;
    if (kept.empty()) {
        out = "Python exited with an error (no output).";
    } else if (frame) {
        const std::string& l = kept[*frame];
        size_t close = l.find('"', l.find("File \"") + 6);
        out = script_name + l.substr(close + 1);  // ", line N, in f"
        size_t i = *frame + 1;
        // Its source line, indented under the frame; the carets that point into it are left out.
        while (i < kept.size() && kept[i].rfind("    ", 0) == 0) {
            if (kept[i].find_first_not_of(" ^~") != std::string::npos) out += "\n" + kept[i];
            ++i;
        }
        // The exception: what follows the last frame of the traceback.
        size_t from = i;
        for (size_t k = i; k < kept.size(); ++k)
            if (kept[k].rfind("  ", 0) == 0) from = k + 1;
        for (size_t k = from; k < kept.size(); ++k) out += "\n" + kept[k];
    } else {
        size_t from = kept.size() > ERROR_TAIL_LINES ? kept.size() - ERROR_TAIL_LINES : 0;
        for (size_t i = from; i < kept.size(); ++i) {
            if (i > from) out += '\n';
            out += kept[i];
        }
    }
    std::vector<std::string> printed = split_output_lines(stdout_text);
    if (!printed.empty()) {
        size_t from = printed.size() > PRINTED_TAIL_LINES ? printed.size() - PRINTED_TAIL_LINES : 0;
        out += from ? "\nprinted before the error (last " + std::to_string(PRINTED_TAIL_LINES) + " of " +
                          std::to_string(printed.size()) + " lines):"
                    : std::string("\nprinted before the error:");
        for (size_t i = from; i < printed.size(); ++i) out += "\n  " + printed[i];
    }
    out += "\nexit code " + std::to_string(exit_code);
    return out;
}

// ---- results ----

// Result files are read only when they are regular files, not links, up to a size.
constexpr uint64_t RESULT_FILE_MAX_BYTES = uint64_t(1) << 30;
constexpr uint64_t STAMP_FRAMES_MAX_BYTES = uint64_t(2) << 30;

std::shared_ptr<const std::string> read_result_file(const std::filesystem::path& path, uint64_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > max_bytes) {
        ::close(fd);
        return nullptr;
    }
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(size_t(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes->append(buf, size_t(n));
            if (bytes->size() > max_bytes) break;  // grew while being read
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    bool failed = bytes->size() > max_bytes;
    ::close(fd);
    if (failed) return nullptr;
    return bytes;
}

std::optional<std::string> read_result_text(const std::filesystem::path& path) {
    std::shared_ptr<const std::string> b = read_result_file(path, RESULT_FILE_MAX_BYTES);
    if (!b || !utf8_is_valid(*b)) return std::nullopt;
    return *b;
}

bool is_stamp_name(std::string_view name) {
    return name.size() >= 12 && name.substr(0, 6) == "stamp_" && name.substr(name.size() - 6) == ".arrow";
}

void collect_results(const PythonRunRequest& request, PythonMacroResults& r) {
    r.writes = read_result_text(request.run_dir / "writes.json");
    r.charts = read_result_text(request.run_dir / "charts.json");
    r.default_sheet = request.default_sheet;
    DIR* dir = ::opendir(request.run_dir.c_str());
    if (!dir) return;
    uint64_t total = 0;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (!is_stamp_name(name)) continue;
        std::shared_ptr<const std::string> bytes = read_result_file(request.run_dir / std::string(name), RESULT_FILE_MAX_BYTES);
        if (!bytes || total + bytes->size() > STAMP_FRAMES_MAX_BYTES) continue;
        total += bytes->size();
        r.stamp_frames[utf8_lossy(name)] = std::move(bytes);
    }
    ::closedir(dir);
}

// Removes the run directory however the run ends.
struct RunDirGuard {
    std::filesystem::path path;
    ~RunDirGuard() { remove_tree(path); }
};

constexpr uint64_t PIPE_GRACE_NS = 2000000000;

PythonMacroOutcome error_outcome(std::string text) {
    PythonMacroOutcome o;
    o.error = std::move(text);
    return o;
}

}  // namespace

// ---- run_python_process ----

PythonMacroOutcome run_python_process(const PythonRunRequest& request, const std::atomic<bool>& cancel) {
    RunDirGuard guard{request.run_dir};
    std::optional<InterpreterChoice> choice = choose_interpreter();
    if (!choice) return error_outcome(NO_PYTHON);

    std::string script = (request.run_dir / "macro.py").string();
    ChildSpawn spawn;
    spawn.program = choice->program;
    if (choice->uv) spawn.args = {"run", "--no-project", script};
    else spawn.args = {script};
    spawn.working_dir = request.run_dir;
    spawn.env = {{"TESSAROLUNE_RUN_DIR", request.run_dir.string()}, {"PYTHONPATH", request.run_dir.string()}};
    // The macro runs in the private run folder, deleted afterwards: the bridge resolves a
    // relative export path against the folder the program was started in instead.
    std::error_code cwd_error;
    std::filesystem::path start_dir = std::filesystem::current_path(cwd_error);
    if (!cwd_error) spawn.env.push_back({"TESSAROLUNE_START_DIR", start_dir.string()});
    ChildProcess child;
    if (std::optional<std::string> e = spawn_child(spawn, child)) {
        forget_python_interpreter();
        return error_outcome("Failed to launch Python: " + *e);
    }

    // The readers stop at end of file, or at `give_up` once that is set: a
    // process that left the group may still hold a pipe after the child ended.
    auto give_up = std::make_shared<std::atomic<uint64_t>>(0);
    auto out_bytes = std::make_shared<std::string>(), err_bytes = std::make_shared<std::string>();
    std::thread out_reader([fd = child.stdout_fd, give_up, out_bytes] { *out_bytes = drain_child_pipe_thread(fd, *give_up); });
    std::thread err_reader([fd = child.stderr_fd, give_up, err_bytes] { *err_bytes = drain_child_pipe_thread(fd, *give_up); });

    std::string wait_error;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed)) kill_child_group(child);
        ChildState state = child_has_ended(child, wait_error);
        if (state == ChildState::Ended) break;
        if (state == ChildState::Failed) {
            kill_child_group(child);
            give_up->store(monotonic_ns());
            out_reader.detach();
            err_reader.detach();
            return error_outcome("Waiting on Python failed: " + wait_error);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    kill_child_group(child);  // whatever the child left running in its group
    std::optional<int> exit_code = reap_child(child, wait_error);
    give_up->store(monotonic_ns() + PIPE_GRACE_NS);
    out_reader.join();
    err_reader.join();
    if (!exit_code) return error_outcome("Waiting on Python failed: " + wait_error);

    if (cancel.load(std::memory_order_relaxed)) return error_outcome("cancelled.");
    if (*exit_code != 0)
        return error_outcome(failure_text(utf8_lossy(*err_bytes), utf8_lossy(*out_bytes), *exit_code, request.script_name));
    PythonMacroOutcome outcome;
    outcome.results.output_lines = split_output_lines(utf8_lossy(*out_bytes));
    collect_results(request, outcome.results);
    return outcome;
}
