/*
 * Starts programs straight from an argument vector and follows them to their end. spawn_child
 * fills a ChildProcess with the pid and the read ends of the output pipes; a caller that asked for
 * pipes drains them with read_fd_to_end, which also closes them, and then collects the exit code
 * with reap_child. child_has_ended and kill_child_group work on a child that has not been reaped
 * yet, so they belong before that last step.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

std::string system_error(int e) { return std::strerror(e); }

// Our environment with the request's variables set or replaced.
std::vector<std::string> child_environment(const ChildSpawn& spawn) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        bool replaced = false;
        // The '=' must follow the name directly: a request for PATH drops "PATH=/bin" but keeps
        // "PATHEXT=x".
        for (const auto& [name, value] : spawn.env)
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
                replaced = true;
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [name, value] : spawn.env) env.push_back(name + "=" + value);
    return env;
}

// The result points into `texts`, so that vector must outlive it and stay unchanged. The closing
// null marks the end of the array for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::optional<std::string> spawn_child(const ChildSpawn& spawn, ChildProcess& child) {
    child = ChildProcess{};
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    // Close-on-exec keeps these descriptors from leaking into the programs we start; the dup2
    // copies made below for 1 and 2 do not carry the flag.
    if (spawn.pipe_output && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
        // errno is saved first because close may overwrite it. Ends that were never opened are
        // still -1 and are skipped.
        int e = errno;
        close_fd(out[0]), close_fd(out[1]), close_fd(err[0]), close_fd(err[1]);
        return system_error(e);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (spawn.pipe_output) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    if (spawn.working_dir) posix_spawn_file_actions_addchdir_np(&actions, spawn.working_dir->c_str());
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (spawn.own_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 gives the child a new group whose id is its own pid, which is what lets
        // kill_child_group signal -pid.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    // The child starts with no signal blocked and default actions for the
    // signals a parent commonly handles or ignores.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, flags);

    std::vector<std::string> argv_texts{spawn.program};
    argv_texts.insert(argv_texts.end(), spawn.args.begin(), spawn.args.end());
    std::vector<std::string> env_texts = child_environment(spawn);
    std::vector<char*> argv = pointers(argv_texts), envp = pointers(env_texts);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, spawn.program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // While the parent held a write end, reading the pipe would never reach end of file, so both
    // are closed whether or not the start succeeded.
    close_fd(out[1]);
    close_fd(err[1]);
    // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
    if (rc != 0) {
        close_fd(out[0]);
        close_fd(err[0]);
        return system_error(rc);
    }
    child.pid = pid;
    child.stdout_fd = out[0];
    child.stderr_fd = err[0];
    child.own_group = spawn.own_process_group;
    return std::nullopt;
}

ChildState child_has_ended(const ChildProcess& child, std::string& error) {
    siginfo_t info{};
    for (;;) {
        // With WNOHANG, waitid also returns 0 when nothing has ended; a pid still at zero tells
        // that case apart. WNOWAIT leaves the zombie for reap_child.
        info.si_pid = 0;
        if (::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == 0 ? ChildState::Running : ChildState::Ended;
        if (errno == EINTR) continue;
        error = system_error(errno);
        return ChildState::Failed;
    }
}

void kill_child_group(const ChildProcess& child) {
    // A pid of -1, as reap_child leaves it, must stop here: kill with -1 addresses every process
    // we may signal.
    if (child.pid <= 0) return;
    if (child.own_group && ::kill(-child.pid, SIGKILL) == 0) return;
    ::kill(child.pid, SIGKILL);
}

std::optional<int> reap_child(ChildProcess& child, std::string& error) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(child.pid, &status, 0);
        if (r == child.pid) break;
        if (r < 0 && errno == EINTR) continue;
        error = system_error(r < 0 ? errno : ECHILD);
        return std::nullopt;
    }
    // Once collected, the pid may be reused by the system; forgetting it turns a later
    // kill_child_group into a no-op.
    child.pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    error = "unknown exit status";
    return std::nullopt;
}

std::string read_fd_to_end(int fd) {
    std::string bytes;
    if (fd < 0) return bytes;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) bytes.append(buf, size_t(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(fd);
    return bytes;
}

std::optional<int> run_child_quietly(const std::string& program, const std::vector<std::string>& args) {
    ChildSpawn spawn;
    spawn.program = program;
    spawn.args = args;
    // Without pipes the child cannot stall on a full one that nobody reads, and no descriptors are
    // left to close.
    spawn.pipe_output = false;
    spawn.own_process_group = false;
    ChildProcess child;
    if (spawn_child(spawn, child)) return std::nullopt;
    std::string error;
    return reap_child(child, error);
}
