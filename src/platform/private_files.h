// private_files.h: files and folders that another local user can neither
// plant beforehand nor swap through a symbolic link.
//
// Index:
//   OutputFileMode, open_output_file   open for writing, never through a symbolic link
//   write_fd_all                       every byte, short writes and EINTR retried
//   write_new_file                     a new file's whole content in one call
//   create_private_directory           mode 0700, failing on an existing name
//   remove_tree                        a folder and its content, links removed, never followed
//
// Every message is the operating system's error description (strerror).
#pragma once
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/atomic_file.h"

enum class OutputFileMode : uint8_t {
    Replace,    // create, or truncate a regular file of that name
    CreateNew,  // fail when the name exists in any form
};

// The descriptor is close-on-exec; mode 0600 for new files of CreateNew, 0666
// (less the umask) for Replace.
FileError open_output_file(const std::filesystem::path& path, OutputFileMode mode, int& fd);
FileError write_fd_all(int fd, const void* data, size_t size);
FileError write_new_file(const std::filesystem::path& path, std::string_view bytes);

// `already_exists` tells a name that is taken (in any form) from other failures.
FileError create_private_directory(const std::filesystem::path& path, bool* already_exists = nullptr);

// Best effort: what cannot be removed stays.
void remove_tree(const std::filesystem::path& path);
