// Atomic replacement: permissions, symbolic links, and a failure at every step.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Runs whole-file saves against real files in a fresh TempDir, then checks the returned error
// text, the bytes on disk and the folder's full list of names. An empty optional means success,
// and a failed system call is expected to come back as its strerror text. Failures are staged by
// replacing entries in the shared table from atomic_file_calls(), which CallsGuard puts back
// afterwards. folder_names sorts because directory iteration has no fixed order, so a forgotten
// temporary shows up as a mismatch in a plain vector comparison.
static std::vector<std::string> folder_names(const fs::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// The call table outlives a single test, so a replaced entry would reach the next one. Resetting
// in a destructor also covers an ASSERT that returns early.
struct CallsGuard {
    ~CallsGuard() { reset_atomic_file_calls(); }
};

TEST(AtomicFile, ReplacesContentKeepsPermissionsAndLeavesNoTemporary) {
    TempDir dir;
    fs::path target = dir.path / "book.csv";
    write_file_text(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    EXPECT_EQ(write_file_atomically(target, "new contents"), std::nullopt);
    EXPECT_EQ(read_file_text(target), "new contents");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"book.csv"});

    // A new file gets the usual permissions of a created file (0666 less the umask).
    fs::path fresh = dir.path / "fresh.csv";
    EXPECT_EQ(write_file_atomically(fresh, ""), std::nullopt);
    // umask can only be read by setting it, so it is set to 0 and restored at once. With a mask of
    // 022 the expected mode is 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST(AtomicFile, SymbolicLinkIsResolvedAndStaysALink) {
    TempDir dir;
    fs::create_directory(dir.path / "real");
    fs::create_directory(dir.path / "links");
    fs::path real = dir.path / "real" / "data.xlsx";
    write_file_text(real, "old");
    // A relative link is resolved from the folder that holds it, not from the working directory.
    // Here data.xlsx leads to hop2, and hop2 leads through ../real to the file, so both hops must
    // be followed.
    fs::create_symlink("../real/data.xlsx", dir.path / "links" / "hop2");
    fs::create_symlink("hop2", dir.path / "links" / "data.xlsx");
    EXPECT_EQ(write_file_atomically(dir.path / "links" / "data.xlsx", "new"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir.path / "links" / "data.xlsx"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "links" / "hop2"));
    EXPECT_EQ(read_file_text(real), "new");
    // Both folders are listed, so a temporary left beside the links would be noticed as well as
    // one beside the real file.
    EXPECT_EQ(folder_names(dir.path / "real"), std::vector<std::string>{"data.xlsx"});
    EXPECT_EQ(folder_names(dir.path / "links"), (std::vector<std::string>{"data.xlsx", "hop2"}));

    // A link loop fails cleanly.
    fs::create_symlink("loop_b", dir.path / "loop_a");
    fs::create_symlink("loop_a", dir.path / "loop_b");
    EXPECT_EQ(write_file_atomically(dir.path / "loop_a", "x"), std::string(std::strerror(ELOOP)));
}

TEST(AtomicFile, LongestFileNameStillSaves) {
    TempDir dir;
    // 250 + 4 gives 254 bytes, one below the usual limit of 255 for a file name. Adding a
    // temporary suffix to the whole name would exceed it.
    fs::path target = dir.path / (std::string(250, 'n') + ".csv");
    EXPECT_EQ(write_file_atomically(target, "x"), std::nullopt);
    EXPECT_EQ(read_file_text(target), "x");
    EXPECT_EQ(folder_names(dir.path).size(), 1u);
}

TEST(AtomicFile, MissingFolderFailsWithTheSystemMessageAndCreatesNothing) {
    TempDir dir;
    EXPECT_EQ(write_file_atomically(dir.path / "nope" / "a.xlsx", "x"), std::string(std::strerror(ENOENT)));
    EXPECT_TRUE(folder_names(dir.path).empty());
}

// Each step fails in turn through the seam; the original must survive byte for byte.
TEST(AtomicFile, FailureAtEachStepKeepsTheOriginal) {
    struct Case {
        const char* step;
        int error;
    };
    const Case cases[] = {{"open", EACCES}, {"write", ENOSPC}, {"fsync", EIO}, {"rename", EXDEV}};
    // Static storage lets the lambdas below read the value without a capture.
    static int injected_errno = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // Declared inside the loop so that each case starts from the real calls and has just one
        // failing step.
        CallsGuard guard;
        TempDir dir;
        fs::path target = dir.path / "t.xlsx";
        // The length is passed because the text holds a zero byte; without it the string would end
        // after "orig".
        const std::string original("orig\0inal bytes", 15);
        write_file_text(target, original);
        injected_errno = c.error;
        AtomicFileCalls& calls = atomic_file_calls();
        std::string step = c.step;
        // This refuses every open whatever its flags, so writing the target in place is no way out
        // either.
        if (step == "open") calls.open = [](const char*, int, mode_t) { errno = injected_errno; return -1; };
        if (step == "write") calls.write = [](int, const void*, size_t) -> ssize_t { errno = injected_errno; return -1; };
        if (step == "fsync") calls.fsync = [](int) { errno = injected_errno; return -1; };
        if (step == "rename") calls.rename = [](const char*, const char*) { errno = injected_errno; return -1; };
        EXPECT_EQ(write_file_atomically(target, std::string(100000, 'z')), std::string(std::strerror(c.error)));
        EXPECT_EQ(read_file_text(target), original);
        EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"t.xlsx"});
    }
}

// A write that the system accepts only partly is continued, not cut short.
TEST(AtomicFile, ShortWritesAreContinued) {
    CallsGuard guard;
    // At most 7 bytes are accepted per call, so the 3890 bytes built below need at least 556
    // calls. The running numbers make a skipped or repeated piece change the content.
    atomic_file_calls().write = [](int fd, const void* p, size_t n) { return ::write(fd, p, n > 7 ? 7 : n); };
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += std::to_string(i) + ",";
    EXPECT_EQ(write_file_atomically(dir.path / "s.csv", bytes), std::nullopt);
    EXPECT_EQ(read_file_text(dir.path / "s.csv"), bytes);
}

// A caller's ending names the temporary file ".{stem}.tmp-{pid}-{n}{ending}" beside the target.
TEST(AtomicFile, TemporaryFileCarriesTheCallersEnding) {
    TempDir dir;
    fs::path target = dir.path / "book.xlsm";
    write_file_text(target, "old");
    AtomicFile f;
    ASSERT_EQ(atomic_file_begin(f, target, ".xlsx.qxtmp"), std::nullopt);
    std::string name = f.temp.filename().string();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind(".book.tmp-" + std::to_string((long)::getpid()) + "-", 0), 0u) << name;
    // The ending is 11 characters long and stands in place of the target's own .xlsm.
    EXPECT_EQ(name.substr(name.size() - 11), ".xlsx.qxtmp");
    // Sharing the target's folder keeps the final rename within one file system; across two it
    // would fail with EXDEV.
    EXPECT_EQ(f.temp.parent_path(), target.parent_path());
    ASSERT_EQ(atomic_file_write(f, "new", 3), std::nullopt);
    ASSERT_EQ(atomic_file_commit(f), std::nullopt);
    EXPECT_EQ(read_file_text(target), "new");
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"book.xlsm"});
}

// Targets that cannot be replaced are refused by name and left as they were.
TEST(AtomicFile, NonRegularAndReadOnlyTargetsAreRefused) {
    TempDir dir;
    fs::path fifo = dir.path / "pipe.xlsx", folder = dir.path / "folder.xlsx", ro = dir.path / "ro.xlsx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(folder);
    write_file_text(ro, "kept");
    // Rename needs write permission on the folder, not on the file it replaces, so a read-only
    // target is protected only by an explicit check.
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);
    fs::create_symlink("pipe.xlsx", dir.path / "to_pipe.xlsx");
    fs::create_symlink("ro.xlsx", dir.path / "to_ro.xlsx");
    struct Case {
        fs::path path;
        const char* refusal;
    };
    const Case cases[] = {{fifo, " is not a regular file"},
                          {folder, " is not a regular file"},
                          {dir.path / "to_pipe.xlsx", " is not a regular file"},
                          {ro, " is read-only"},
                          {dir.path / "to_ro.xlsx", " is read-only"}};
    for (const Case& c : cases) {
        // The message carries the path as the caller gave it, so a refusal through to_ro.xlsx
        // names the link and not ro.xlsx.
        EXPECT_EQ(write_file_atomically(c.path, "new"), c.path.string() + c.refusal);
        AtomicFile f;
        EXPECT_EQ(atomic_file_begin(f, c.path), c.path.string() + c.refusal);
        EXPECT_TRUE(f.temp.empty());
    }
    struct stat st;
    // lstat does not follow links, so this looks at the entry itself and shows that no regular
    // file took its place.
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(dir.path / "to_pipe.xlsx"));
    EXPECT_EQ(read_file_text(ro), "kept");
    EXPECT_EQ(folder_names(dir.path),
              (std::vector<std::string>{"folder.xlsx", "pipe.xlsx", "ro.xlsx", "to_pipe.xlsx", "to_ro.xlsx"}));
}

// A folder that takes no new file (the seam refuses every create): the target is
// written in place, and a failed write there puts the old bytes back.
TEST(AtomicFile, FolderWithoutSpaceForATemporaryIsWrittenInPlace) {
    static int writes_allowed = 0;
    CallsGuard guard;
    AtomicFileCalls& calls = atomic_file_calls();
    calls.open = [](const char* p, int flags, mode_t mode) {
        // Only creation is refused; opening the existing target still works, which leaves the
        // in-place route open.
        if (flags & O_CREAT) {
            errno = EACCES;
            return -1;
        }
        return ::open(p, flags, mode);
    };
    TempDir dir;
    fs::path target = dir.path / "book.csv";
    const std::string original(70000, 'o');
    write_file_text(target, original);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // Going from 70000 bytes to 5 shows that the old tail is cut off; the next save shows growth
    // from 5 to 70006.
    EXPECT_EQ(write_file_atomically(target, "short"), std::nullopt);
    EXPECT_EQ(read_file_text(target), "short");
    EXPECT_EQ(write_file_atomically(target, original + "longer"), std::nullopt);
    EXPECT_EQ(read_file_text(target), original + "longer");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    calls.write = [](int fd, const void* p, size_t n) -> ssize_t {
        // With a budget of 3, three calls store up to 1000 bytes each and the fourth fails. The
        // counter keeps falling, so every later call fails too and the old bytes cannot be put
        // back through this entry.
        if (writes_allowed-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, p, n > 1000 ? 1000 : n);
    };
    writes_allowed = 3;
    EXPECT_EQ(write_file_atomically(target, std::string(90000, 'n')), std::string(std::strerror(ENOSPC)));
    EXPECT_EQ(read_file_text(target), original + "longer");
    // No target yet: nothing to write in place, the folder's refusal is the answer.
    EXPECT_EQ(write_file_atomically(dir.path / "new.csv", "x"), std::string(std::strerror(EACCES)));
    EXPECT_EQ(folder_names(dir.path), std::vector<std::string>{"book.csv"});
}

// A temporary file left by a save that was killed goes at the next save of the same
// target; one of a running process, or of another target, stays.
TEST(AtomicFile, StaleTemporaryOfTheTargetIsRemoved) {
    pid_t child = ::fork();
    // _exit skips the exit handlers and buffered output copied from the test process.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    int status = 0;
    // Until it is reaped, an exited child still holds its process id and could pass for a running
    // process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string dead = std::to_string((long)child), alive = std::to_string((long)::getppid());
    TempDir dir;
    for (const std::string& n : {".book.xlsx.tmp-" + dead + "-0", ".book.xlsx.tmp-" + alive + "-1",
                                 ".other.xlsx.tmp-" + dead + "-0", ".book.tmp-" + dead + "-4.xlsx.qxtmp"})
        write_file_text(dir.path / n, "partial");
    EXPECT_EQ(write_file_atomically(dir.path / "book.xlsx", "saved"), std::nullopt);
    // Only the dead process's file for book.xlsx is gone. The .qxtmp one stays because a save
    // without an ending builds its temporary name from the full file name, not from the stem.
    EXPECT_EQ(folder_names(dir.path),
              (std::vector<std::string>{".book.tmp-" + dead + "-4.xlsx.qxtmp", ".book.xlsx.tmp-" + alive + "-1",
                                        ".other.xlsx.tmp-" + dead + "-0", "book.xlsx"}));
    AtomicFile f;
    ASSERT_EQ(atomic_file_begin(f, dir.path / "book.xlsx", ".xlsx.qxtmp"), std::nullopt);
    // Abort discards the temporary that begin has just made, so the listing shows only what the
    // cleanup removed: the stale file with the same stem and ending.
    atomic_file_abort(f);
    EXPECT_EQ(folder_names(dir.path), (std::vector<std::string>{".book.xlsx.tmp-" + alive + "-1",
                                                                 ".other.xlsx.tmp-" + dead + "-0", "book.xlsx"}));
}
