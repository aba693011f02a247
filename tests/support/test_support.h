// test_support.h: helpers shared by the test suites.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A fresh temporary folder, removed when the object goes.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Sets (or, with none, unsets) an environment variable and puts the old value back.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;
    ScopedEnv(const std::string& n, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

std::string read_file_text(const std::filesystem::path& p);
void write_file_text(const std::filesystem::path& p, const std::string& text);

// Runs a command through /bin/sh, returning its exit status; output to the given file when not empty.
int run_command(const std::string& cmd, std::string* output = nullptr);

// Whether a program is on PATH.
bool have_program(const std::string& name);

// Records of a CSV text, one per line; fields may be quoted, with "" inside for a quote.
std::vector<std::vector<std::string>> read_csv(const std::string& text);
// Records of lines of tab-separated fields, empty fields kept.
std::vector<std::vector<std::string>> read_tab_records(const std::string& text);

// Equal texts, or two numbers within a relative tolerance (peers write other digit counts).
bool same_result(const std::string& ours, const std::string& peer, double relative_tolerance);

// A Python string literal in single quotes for generated peer scripts.
std::string py_string(const std::string& s);

// The reference workbooks kept with the tests (tests/corpus/excel).
std::filesystem::path corpus_dir();
// The corpus's .xlsx files in name order; the calling test fails when there are none.
std::vector<std::filesystem::path> corpus_files();
