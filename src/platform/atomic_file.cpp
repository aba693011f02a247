// atomic_file.cpp: temporary file, fsync, rename.
//
// Index:
//   system call table
//   resolve_symlinks
//   atomic_file_begin / write / commit / abort
//   write_file_atomically
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- system call table -----------------------------------------------------

static int sys_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
static ssize_t sys_write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }
static int sys_fsync(int fd) { return ::fsync(fd); }
static int sys_rename(const char* from, const char* to) { return ::rename(from, to); }

static AtomicFileCalls g_calls = {sys_open, sys_write, sys_fsync, sys_rename};

AtomicFileCalls& atomic_file_calls() { return g_calls; }
void reset_atomic_file_calls() { g_calls = {sys_open, sys_write, sys_fsync, sys_rename}; }

static std::string errno_text(int e) { return std::strerror(e); }

// ---- resolve_symlinks ------------------------------------------------------

// Follows a chain of links on the last component so the rename lands beside
// the real file and the link itself stays a link.
static FileError resolve_symlinks(std::filesystem::path& p) {
    for (int depth = 0;; ++depth) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
        if (depth >= 40) return errno_text(ELOOP);
        char buf[4096];
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n < 0) return errno_text(errno);
        if ((size_t)n >= sizeof buf) return errno_text(ENAMETOOLONG);
        std::filesystem::path link(std::string(buf, (size_t)n));
        p = link.is_absolute() ? link : p.parent_path() / link;
    }
}

// ---- atomic_file_begin / write / commit / abort -----------------------------

FileError atomic_file_begin(AtomicFile& f, const std::filesystem::path& path, std::string_view ending) {
    f = AtomicFile{};
    f.target = path;
    if (FileError e = resolve_symlinks(f.target)) return e;
    struct stat st;
    if (::stat(f.target.c_str(), &st) == 0) {
        f.target_existed = true;
        f.target_mode = st.st_mode & 07777;
    }
    static std::atomic<uint32_t> counter{0};
    // Cut long names so the temporary name stays within the 255-byte name limit.
    std::string name = (ending.empty() ? f.target.filename() : f.target.stem()).string();
    if (name.size() > 200) name.resize(200);
    std::string base = "." + name + ".tmp-" + std::to_string((long)::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path temp = f.target.parent_path() / (base + std::to_string(counter++) + std::string(ending));
        int fd = g_calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            f.fd = fd;
            f.temp = temp;
            if (f.target_existed && ::fchmod(fd, f.target_mode) != 0) {
                int e = errno;
                atomic_file_abort(f);
                return errno_text(e);
            }
            return std::nullopt;
        }
        if (errno != EEXIST) return errno_text(errno);
    }
    return errno_text(EEXIST);
}

FileError atomic_file_write(AtomicFile& f, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = g_calls.write(f.fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            atomic_file_abort(f);
            return errno_text(e);
        }
        if (n == 0) {
            atomic_file_abort(f);
            return errno_text(EIO);
        }
        p += n;
        size -= (size_t)n;
    }
    return std::nullopt;
}

FileError atomic_file_commit(AtomicFile& f) {
    if (f.fd < 0) return errno_text(EBADF);
    if (g_calls.fsync(f.fd) != 0) {
        int e = errno;
        atomic_file_abort(f);
        return errno_text(e);
    }
    int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) {
        int e = errno;
        atomic_file_abort(f);
        return errno_text(e);
    }
    if (g_calls.rename(f.temp.c_str(), f.target.c_str()) != 0) {
        int e = errno;
        atomic_file_abort(f);
        return errno_text(e);
    }
    f.temp.clear();
    // The rename itself is made durable by syncing the folder; a failure here
    // cannot undo the save, so it is not reported.
    std::filesystem::path dir = f.target.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}

void atomic_file_abort(AtomicFile& f) {
    if (f.fd >= 0) {
        ::close(f.fd);
        f.fd = -1;
    }
    if (!f.temp.empty()) {
        ::unlink(f.temp.c_str());
        f.temp.clear();
    }
}

// ---- write_file_atomically ---------------------------------------------------

FileError write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    AtomicFile f;
    if (FileError e = atomic_file_begin(f, path)) return e;
    if (FileError e = atomic_file_write(f, bytes.data(), bytes.size())) return e;
    return atomic_file_commit(f);
}
