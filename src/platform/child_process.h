// child_process.h: programs started with posix_spawnp from an argument vector
// (never through a shell), in a process group of their own.
//
// Index:
//   ChildSpawn, ChildProcess
//   spawn_child          start; standard input from /dev/null, output to pipes or /dev/null
//   child_has_ended      a wait that does not block and does not reap
//   kill_child_group     SIGKILL to the child's whole process group
//   reap_child           collect the ended child, its exit code
//   read_fd_to_end       a pipe's bytes until it closes
//   run_child_quietly    start, discard the output, wait; the exit code
//
// A child that has ended stays a zombie until reap_child, so its process
// group id cannot be handed to another process while the group is killed.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ChildSpawn {
    std::string program;            // looked up on PATH
    std::vector<std::string> args;  // without the program name
    std::optional<std::filesystem::path> working_dir;
    std::vector<std::pair<std::string, std::string>> env;  // set or replaced over our environment
    bool pipe_output = true;        // false: standard output and error go to /dev/null
    bool own_process_group = true;
};

struct ChildProcess {
    pid_t pid = -1;
    int stdout_fd = -1, stderr_fd = -1;  // read ends, close-on-exec; -1 without pipes
    bool own_group = false;
};

// Nothing when started, else the system's error description.
std::optional<std::string> spawn_child(const ChildSpawn& spawn, ChildProcess& child);

enum class ChildState : uint8_t { Running, Ended, Failed };
// Failed carries the system's error description in `error`.
ChildState child_has_ended(const ChildProcess& child, std::string& error);

// The whole group when the child leads one, else the child; errors ignored.
void kill_child_group(const ChildProcess& child);

// Blocks until the child ends and collects it. The exit code, 128 + the signal
// number for a child ended by a signal; none with `error` set on failure.
std::optional<int> reap_child(ChildProcess& child, std::string& error);

// Reads until end of file or a read error, then closes the descriptor.
std::string read_fd_to_end(int fd);

// Starts the program with the arguments, output discarded, and waits for it:
// its exit code, or none when it could not be started or waited for.
std::optional<int> run_child_quietly(const std::string& program, const std::vector<std::string>& args);
