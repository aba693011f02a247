/*
 * Helpers the suites use to run outside programs and compare what they print. Command output
 * arrives as text through run_command, is split into records by the CSV or tab reader, and its
 * fields can then be judged by same_result. TempDir and ScopedEnv change state outside the object
 * and undo it in their destructors, so they must outlive whatever depends on them.
 */
#include "support/test_support.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qx-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
    char* p = mkdtemp(tmpl.data());
    if (!p) std::abort();
    path = p;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string read_file_text(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

int run_command(const std::string& cmd, std::string* output) {
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    size_t n;
    // Drains the pipe even when no output is wanted, or a talkative command could block on a full
    // pipe or fail writing to it. Text is appended to what the caller's string already holds.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0)
        if (output) output->append(buf.data(), n);
    int st = pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, as a failed popen does.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool have_program(const std::string& name) {
    return run_command("command -v " + name + " >/dev/null 2>&1") == 0;
}

std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') { field += '"'; ++i; }
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(field);
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(field);
            field.clear();
            rows.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
    }
    // Ends a last line that has no newline: "a," gives "a" and an empty field. After a final
    // newline the record just opened is still empty and is dropped.
    if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

bool same_result(const std::string& ours, const std::string& peer, double relative_tolerance) {
    if (ours == peer) return true;
    char* end1 = nullptr;
    char* end2 = nullptr;
    double a = std::strtod(ours.c_str(), &end1), b = std::strtod(peer.c_str(), &end2);
    if (ours.empty() || peer.empty() || *end1 || *end2) return false;
    // The margin scales with the peer's value but never drops below the tolerance itself: at 1e-6,
    // a peer of 2000 allows 0.002 and a peer of 0.01 allows 1e-6.
    return std::fabs(a - b) <= relative_tolerance * std::fmax(1.0, std::fabs(b));
}

std::string py_string(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

std::filesystem::path corpus_dir() { return QX_CORPUS_DIR; }

std::vector<std::filesystem::path> corpus_files() {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(corpus_dir(), ec))
        if (e.path().extension() == ".xlsx") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) ADD_FAILURE() << "no reference workbooks at " << corpus_dir();
    return files;
}

std::vector<std::vector<std::string>> read_tab_records(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t nl = text.find('\n', i);
        if (nl == std::string::npos) nl = text.size();
        std::vector<std::string> rec;
        size_t j = i;
        for (;;) {
            size_t tab = text.find('\t', j);
            // A tab beyond this line belongs to a later record, so the field ends at the newline.
            if (tab == std::string::npos || tab > nl) tab = nl;
            rec.push_back(text.substr(j, tab - j));
            if (tab == nl) break;
            j = tab + 1;
        }
        out.push_back(std::move(rec));
        i = nl + 1;
    }
    return out;
}

ScopedEnv::ScopedEnv(const std::string& n, const std::optional<std::string>& value) : name(n) {
    // Copied before the change, since setenv may invalidate getenv's pointer. An unset variable
    // leaves `old` empty, unlike one set to "".
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old)
        setenv(name.c_str(), old->c_str(), 1);
    else
        unsetenv(name.c_str());
}
