// atomic_file.h: replacing a file so that a failed save never damages it.
//
// Index:
//   AtomicFile            an open replacement: temporary file beside the target
//   atomic_file_begin     resolve symbolic links, refuse what cannot be replaced,
//                         remove stale temporary files, create the temporary file
//   atomic_file_write     append bytes (short writes retried)
//   atomic_file_commit    fsync, keep the target's permissions, rename over it
//   atomic_file_abort     remove the temporary file
//   write_file_atomically the whole sequence for bytes held in memory
//   AtomicFileCalls       the system calls used, replaceable by tests
//
// A target that exists and is not a regular file (after following links) is refused
// with "{path} is not a regular file", one without write permission (its permission
// bits, so also for root) with "{path} is read-only"; both leave it untouched. In a
// folder where no temporary file can be made, an existing writable target is written
// in place, its old bytes held in memory and put back when the write fails.
// Every other message is the operating system's error description (strerror).
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

struct AtomicFile {
    std::filesystem::path target;  // the real file (symbolic links resolved)
    std::filesystem::path temp;    // in the target's folder
    int fd = -1;
    bool target_existed = false;
    mode_t target_mode = 0;
    bool in_place = false;      // fd is the target itself; old_bytes restore it on failure
    std::string old_bytes;
    uint64_t written = 0;
};

// Failure messages are returned; an empty optional is success.
using FileError = std::optional<std::string>;

// The temporary file is ".{name}.tmp-{pid}-{n}" beside the target, or with an `ending`
// ".{stem}.tmp-{pid}-{n}{ending}" (the target's name without its last extension), for
// callers whose temporary files must be recognisable by their ending. Such files of
// the same target left by a process that no longer runs are removed first.
FileError atomic_file_begin(AtomicFile& f, const std::filesystem::path& path, std::string_view ending = {});
FileError atomic_file_write(AtomicFile& f, const void* data, size_t size);
// On failure the temporary file is already removed.
FileError atomic_file_commit(AtomicFile& f);
// Safe to call at any point, also after a commit.
void atomic_file_abort(AtomicFile& f);

FileError write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// The calls are made through this table so tests can make any step fail.
struct AtomicFileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, size_t size);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
AtomicFileCalls& atomic_file_calls();
void reset_atomic_file_calls();
