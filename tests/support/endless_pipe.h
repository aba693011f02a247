// endless_pipe.h: a named pipe that a writer thread feeds one short CSV line at a time
// until told to stop, so that a load reading it never ends by itself.
//
// The writer opens the pipe once a reader has (it never blocks on the open) and blocks
// SIGPIPE on its own thread: a reader gone makes its write fail instead of ending the
// test program.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

struct EndlessPipe {
    std::filesystem::path path;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> lines{0};  // written so far
    bool made = false;
    std::jthread writer;

    explicit EndlessPipe(std::filesystem::path p) : path(std::move(p)) {
        made = ::mkfifo(path.c_str(), 0600) == 0;
        if (!made) return;
        writer = std::jthread([this] {
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            int fd = -1;
            while (fd < 0 && !stop) {  // no reader yet: try again
                fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (fd < 0) return;
            ::fcntl(fd, F_SETFL, 0);
            const char line[] = "1,2,3\n";
            while (!stop && ::write(fd, line, sizeof line - 1) == (ssize_t)(sizeof line - 1)) {
                lines++;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::close(fd);
        });
    }
    ~EndlessPipe() { stop = true; }
};
