/*
 * Creates, writes and removes files and folders through POSIX calls, turning errno into the
 * returned message. Writing a new file chains the exclusive open, the full write and the close,
 * and reports the first error among them. Tree removal works from open folder descriptors
 * downwards, emptying each folder before removing its name.
 */
#include "platform/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

FileError open_output_file(const std::filesystem::path& path, OutputFileMode mode, int& fd) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    // With O_CREAT, O_EXCL also fails on a symbolic link, even a dangling one.
    flags |= mode == OutputFileMode::CreateNew ? O_EXCL : O_TRUNC;
    do fd = ::open(path.c_str(), flags, mode == OutputFileMode::CreateNew ? 0600 : 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

FileError write_fd_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, std::min<size_t>(size, size_t(1) << 30));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes would repeat forever, so it ends as EIO.
        if (n <= 0) return std::string(std::strerror(n < 0 ? errno : EIO));
        p += n;
        size -= (size_t)n;
    }
    return std::nullopt;
}

FileError write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    int fd = -1;
    if (FileError e = open_output_file(path, OutputFileMode::CreateNew, fd)) return e;
    // A failed write leaves the partial file in place, for the caller to deal with.
    FileError e = write_fd_all(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0 && !e && errno != EINTR) e = std::string(std::strerror(errno));
    return e;
}

FileError create_private_directory(const std::filesystem::path& path, bool* already_exists) {
    if (already_exists) *already_exists = false;
    if (::mkdir(path.c_str(), 0700) == 0) return std::nullopt;
    // Saved at once, before a later call can change errno.
    int e = errno;
    if (already_exists) *already_exists = e == EEXIST;
    return std::string(std::strerror(e));
}

namespace {

// Entries of the open folder removed one by one; sub-folders are opened
// relative to it with O_NOFOLLOW, so a link swapped in is removed, not entered.
void remove_folder_content(int dir_fd, int depth) {
    // Bounds both the recursion and the descriptors held open, one per level; deeper content
    // stays, and so do the folders above it.
    if (depth > 256) return;
    // closedir closes the descriptor it was given, while dir_fd is still needed for the removals
    // below.
    int list_fd = ::dup(dir_fd);
    if (list_fd < 0) return;
    DIR* dir = ::fdopendir(list_fd);
    if (!dir) { ::close(list_fd); return; }
    // Names are collected first, so removals don't disturb the listing.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        if (::unlinkat(dir_fd, name.c_str(), 0) == 0) continue;
        // These two errors are how unlinkat reports a folder; after others the entry stays.
        if (errno != EISDIR && errno != EPERM) continue;
        int sub = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        remove_folder_content(sub, depth + 1);
        ::close(sub);
        ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

void remove_tree(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return;  // a file or a link, never its target
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    remove_folder_content(fd, 0);
    ::close(fd);
    ::rmdir(path.c_str());
}
