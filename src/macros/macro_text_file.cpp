// macro_text_file.cpp: reading a macro file with the system's reason on failure.
#include "macros/macro_text_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/utf8.h"

MacroTextFile read_macro_text_file(const std::filesystem::path& path) {
    MacroTextFile out;
    // O_CLOEXEC keeps the descriptor from leaking into programs started while the file is open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        out.error = std::strerror(errno);
        return out;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before the close, which may overwrite errno.
            out.error = std::strerror(errno);
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        text.append(buf, (size_t)n);
    }
    ::close(fd);
    // Checked on the whole text, since a character may straddle two reads. An empty file passes
    // and yields an empty text, not an error.
    if (!utf8_is_valid(text)) {
        out.error = "stream did not contain valid UTF-8";
        return out;
    }
    out.text = std::move(text);
    return out;
}

std::string macro_read_failure_text(const std::filesystem::path& path, const std::string& reason) {
    return "Couldn't read macro " + path.string() + ": " + reason;
}
