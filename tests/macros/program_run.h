// program_run.h: the built program run as a process in a folder of the test's.
#pragma once
#include <string>
#include <vector>

#include "support/test_support.h"

struct ProgramRun {
    int code = -1;
    std::string out, err;
};

inline const std::string& program_path() {
    static const std::string path = QX_BINARY_DIR "/src/tessarolune";
    return path;
}

inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the program with `args` in `dir`; standard input is empty.
inline ProgramRun run_program_in(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::string cmd = "cd " + shell_quoted(dir.string()) + " && " + shell_quoted(program_path());
    for (const std::string& a : args) cmd += " " + shell_quoted(a);
    cmd += " >out.txt 2>err.txt </dev/null";
    ProgramRun r;
    r.code = run_command(cmd);
    r.out = read_file_text(dir / "out.txt");
    r.err = read_file_text(dir / "err.txt");
    std::filesystem::remove(dir / "out.txt");
    std::filesystem::remove(dir / "err.txt");
    return r;
}

// '*' in the pattern stands for any run of characters, line breaks included.
inline bool glob_matches(const std::string& pattern, const std::string& text) {
    size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}
