// file_lock.h: an exclusive advisory lock on the file at a path, held across a
// read-modify-replace of that file.
//
// The replacement renames a new file over the path, so a waiter may wake holding the
// lock of a file that is no longer there: taking the lock therefore checks that the
// locked file is still the one at the path, and takes it again on the new file if not.
// Writers that take this lock never lose each other's changes; others are not held back.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

struct FileLock {
    int fd = -1;
};

// None on success; otherwise the system's error text (strerror).
std::optional<std::string> lock_file_at_path(FileLock& lock, const std::filesystem::path& path);
void unlock_file(FileLock& lock);
