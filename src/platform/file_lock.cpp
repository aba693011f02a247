// file_lock.cpp: flock on the file at a path, checked against renames.
#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> lock_file_at_path(FileLock& lock, const std::filesystem::path& path) {
    unlock_file(lock);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::string(std::strerror(errno));
        int r;
        while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (r != 0) {
            int e = errno;
            ::close(fd);
            return std::string(std::strerror(e));
        }
        struct stat held, now;
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            lock.fd = fd;
            return std::nullopt;
        }
        ::close(fd);  // replaced while we waited: lock the new file
    }
    return std::string(std::strerror(EAGAIN));
}

void unlock_file(FileLock& lock) {
    if (lock.fd >= 0) {
        ::close(lock.fd);  // closing releases the flock
        lock.fd = -1;
    }
}
