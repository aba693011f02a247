// atomic_file.cpp: temporary file, fsync, rename.
//
// Index:
//   system call table
//   resolve_symlinks
//   target checks, stale temporary files, writing in place
//   atomic_file_begin / write / commit / abort
//   write_file_atomically
#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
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

// ---- target checks, stale temporary files, writing in place ------------------

// Removes ".{name}.tmp-{pid}-{n}{ending}" files beside the target whose process is gone.
static void remove_stale_temporaries(const std::filesystem::path& dir, const std::string& name, std::string_view ending) {
    const std::string start = "." + name + ".tmp-";
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return;
    const long own = (long)::getpid();
    while (struct dirent* e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (n.size() <= start.size() + ending.size() || n.compare(0, start.size(), start) != 0) continue;
        if (n.substr(n.size() - ending.size()) != ending) continue;
        std::string_view rest = n.substr(start.size(), n.size() - start.size() - ending.size());
        size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 >= rest.size()) continue;
        long pid = 0;
        bool digits = true;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (i == dash) continue;
            if (rest[i] < '0' || rest[i] > '9') digits = false;
            else if (i < dash) pid = pid * 10 + (rest[i] - '0');
        }
        if (!digits || pid <= 0 || pid == own) continue;
        if (::kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to judge
        struct stat st;
        std::filesystem::path p = dir / std::string(n);
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
    }
    ::closedir(d);
}

// Opens the target itself, keeping its bytes to put back when the write fails.
static FileError begin_in_place(AtomicFile& f) {
    int rfd = ::open(f.target.c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd < 0) return errno_text(errno);
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(rfd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(rfd);
            return errno_text(e);
        }
        if (n == 0) break;
        f.old_bytes.append(buf, (size_t)n);
    }
    ::close(rfd);
    int fd = g_calls.open(f.target.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) return errno_text(errno);
    f.fd = fd;
    f.in_place = true;
    f.written = 0;
    return std::nullopt;
}

// Puts the old bytes back (best effort: the failure being reported is the first one).
static void restore_in_place(AtomicFile& f) {
    size_t done = 0;
    while (done < f.old_bytes.size()) {
        ssize_t n = ::pwrite(f.fd, f.old_bytes.data() + done, f.old_bytes.size() - done, (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (size_t)n;
    }
    if (::ftruncate(f.fd, (off_t)f.old_bytes.size()) == 0) ::fsync(f.fd);
}

// ---- atomic_file_begin / write / commit / abort -----------------------------

FileError atomic_file_begin(AtomicFile& f, const std::filesystem::path& path, std::string_view ending) {
    f = AtomicFile{};
    f.target = path;
    if (FileError e = resolve_symlinks(f.target)) return e;
    struct stat st;
    if (::stat(f.target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return path.string() + " is not a regular file";
        // The bits first: root may write anything, but a file marked read-only stays so.
        if ((st.st_mode & 0222) == 0 || ::access(f.target.c_str(), W_OK) != 0) return path.string() + " is read-only";
        f.target_existed = true;
        f.target_mode = st.st_mode & 07777;
    }
    static std::atomic<uint32_t> counter{0};
    // Cut long names so the temporary name stays within the 255-byte name limit.
    std::string name = (ending.empty() ? f.target.filename() : f.target.stem()).string();
    if (name.size() > 200) name.resize(200);
    remove_stale_temporaries(f.target.parent_path(), name, ending);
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
        if (errno == EEXIST) continue;
        int e = errno;
        // A folder that takes no new file: an existing target is written where it is.
        if ((e == EACCES || e == EPERM) && f.target_existed) {
            if (FileError in_place = begin_in_place(f)) return in_place;
            return std::nullopt;
        }
        return errno_text(e);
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
        f.written += (uint64_t)n;
    }
    return std::nullopt;
}

FileError atomic_file_commit(AtomicFile& f) {
    if (f.fd < 0) return errno_text(EBADF);
    if (f.in_place) {
        if (::ftruncate(f.fd, (off_t)f.written) != 0 || g_calls.fsync(f.fd) != 0) {
            int e = errno;
            atomic_file_abort(f);
            return errno_text(e);
        }
        int fd = f.fd;
        f.fd = -1;
        f.in_place = false;
        f.old_bytes.clear();
        if (::close(fd) != 0) return errno_text(errno);
        return std::nullopt;
    }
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
    if (f.in_place) {
        if (f.fd >= 0) restore_in_place(f);
        f.in_place = false;
        f.old_bytes.clear();
    }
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
