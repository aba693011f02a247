// peer_cache.h: files other programs make from our test books, kept in the build tree, so
// that a book one program has converted with one set of arguments is converted once per
// build tree and not again by each test (or each run) that compares with it.
//
//   PeerJob lo{"soffice", "xlsx", books, dir / "lo", [&](const auto& files, const auto& out) {
//       return soffice_convert_command(files, "xlsx", out, out / "profile"); }};
//   run_cached_peer_jobs({lo});   // dir/lo/<stem>.xlsx for every book the program converted
//
// Sections: key of an output, the cache folder, running jobs.
//
// The key of one output is FNV-1a over the program's identity (its resolved path, size and
// modification time), the job's name (the program and the conversion's arguments), the
// input's file name and its bytes: an edited book, another version of the program or other
// arguments convert afresh. The cache is <build tree>/tests/peer_cache. A job
// converts only the books the cache lacks, in a private folder, and renames each output
// into the cache (whole files only, even with suites running at once); a lock file per job
// name keeps two suites from converting the same books at the same time. An output the
// program did not write is not kept, so the test finds it missing as before.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support/test_support.h"

// ---- key of an output ----

inline uint64_t peer_fnv1a(uint64_t h, const std::string& bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // A separator so that ("ab", "c") and ("a", "bc") differ.
    h ^= 0xff;
    h *= 1099511628211ull;
    return h;
}

// "path size mtime" of the program found on PATH, or "" when there is none.
inline std::string peer_program_stamp(const std::string& program) {
    std::string found;
    if (run_command("command -v " + program + " 2>/dev/null", &found) != 0) return "";
    while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(found, ec);
    if (ec) return found;
    uintmax_t size = std::filesystem::file_size(real, ec);
    auto time = std::filesystem::last_write_time(real, ec).time_since_epoch().count();
    return real.string() + " " + std::to_string(size) + " " + std::to_string((long long)time);
}

// ---- the cache folder ----

inline std::filesystem::path peer_cache_dir() {
    std::filesystem::path dir = std::filesystem::path(QX_BINARY_DIR) / "tests" / "peer_cache";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Holds an exclusive lock on a file of the cache folder while it lives.
struct PeerCacheLock {
    int fd = -1;
    explicit PeerCacheLock(const std::filesystem::path& file) {
        fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~PeerCacheLock() {
        if (fd >= 0) close(fd);  // closing releases the lock
    }
    PeerCacheLock(const PeerCacheLock&) = delete;
    PeerCacheLock& operator=(const PeerCacheLock&) = delete;
};

// ---- running jobs ----

// One program converting books to one format; `command` gives the shell command that
// converts `files` into the folder `out` (<stem>.<ext> each).
struct PeerJob {
    std::string name;  // the program and the conversion's arguments, e.g. "soffice xlsx"
    std::string ext;   // of the outputs
    std::vector<std::filesystem::path> files;
    std::filesystem::path out;  // where the test reads <stem>.<ext>
    std::function<std::string(const std::vector<std::filesystem::path>& files, const std::filesystem::path& out)> command;
    std::string program;  // whose identity is part of the key; the first word of `name` when empty
};

inline std::string peer_cached_name(const PeerJob& job, const std::string& stamp, const std::filesystem::path& file) {
    uint64_t h = 1469598103934665603ull;
    h = peer_fnv1a(h, stamp);
    h = peer_fnv1a(h, job.name);
    h = peer_fnv1a(h, file.filename().string());
    h = peer_fnv1a(h, read_file_text(file));
    char buf[32];
    snprintf(buf, sizeof buf, "%016llx", (unsigned long long)h);
    return std::string(buf) + "." + job.ext;
}

// Runs the jobs side by side, each converting only what the cache lacks, then copies each
// book's output from the cache (the build tree's unless given) to job.out/<stem>.<ext>.
// False when a command that ran exited with a failure.
inline bool run_cached_peer_jobs(const std::vector<PeerJob>& jobs, const std::filesystem::path& cache = peer_cache_dir()) {
    std::filesystem::create_directories(cache);
    TempDir work;
    // Locks in name order, so suites asking for overlapping jobs cannot wait on each other.
    std::vector<size_t> order(jobs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].name < jobs[b].name; });
    std::vector<std::unique_ptr<PeerCacheLock>> locks;
    std::vector<std::string> lock_names;
    for (size_t i : order) {
        std::string lock_name = std::to_string(peer_fnv1a(1469598103934665603ull, jobs[i].name)) + ".lock";
        if (std::find(lock_names.begin(), lock_names.end(), lock_name) != lock_names.end()) continue;
        lock_names.push_back(lock_name);
        locks.push_back(std::make_unique<PeerCacheLock>(cache / lock_name));
    }
    struct Pending {
        std::vector<std::filesystem::path> files;
        std::vector<std::string> cached;  // the cache's name of each file's output
        std::filesystem::path tmp;
    };
    std::vector<Pending> pending(jobs.size());
    std::string side_by_side;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const PeerJob& job = jobs[j];
        std::filesystem::create_directories(job.out);
        std::string program = job.program.empty() ? job.name.substr(0, job.name.find(' ')) : job.program;
        std::string stamp = peer_program_stamp(program);
        Pending& p = pending[j];
        p.tmp = work.path / std::to_string(j);
        std::filesystem::create_directories(p.tmp);
        for (const auto& f : job.files) {
            std::string cached = peer_cached_name(job, stamp, f);
            p.cached.push_back(cached);
            if (!std::filesystem::exists(cache / cached)) p.files.push_back(f);
        }
        if (!p.files.empty())
            side_by_side += "(" + job.command(p.files, p.tmp) + "; echo $? > " + py_string((p.tmp / "status").string()) + ") & ";
    }
    if (!side_by_side.empty()) run_command(side_by_side + "wait");
    bool succeeded = true;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const PeerJob& job = jobs[j];
        Pending& p = pending[j];
        std::error_code ec;
        if (!p.files.empty() && read_file_text(p.tmp / "status") != "0\n") succeeded = false;
        for (const auto& f : p.files) {
            std::filesystem::path made = p.tmp / (f.stem().string() + "." + job.ext);
            if (!std::filesystem::exists(made)) continue;
            size_t at = std::find(job.files.begin(), job.files.end(), f) - job.files.begin();
            // Copied next to the cache first, then renamed: a reader sees a whole file or none.
            std::filesystem::path part = cache / (p.cached[at] + ".part" + std::to_string(getpid()));
            std::filesystem::copy_file(made, part, std::filesystem::copy_options::overwrite_existing, ec);
            if (!ec) std::filesystem::rename(part, cache / p.cached[at], ec);
        }
        for (size_t i = 0; i < job.files.size(); ++i) {
            std::filesystem::path kept = cache / p.cached[i];
            if (!std::filesystem::exists(kept)) continue;
            std::filesystem::copy_file(kept, job.out / (job.files[i].stem().string() + "." + job.ext),
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
    }
    return succeeded;
}
