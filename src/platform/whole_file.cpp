/*
 * Reads a file into one shared, immutable string. The size found by seeking serves only the limit
 * and the reservation; the read loop runs until no bytes come, so a file that can't seek is still
 * read.
 */
#include "platform/whole_file.h"

#include <cstdio>
#include <optional>

#include "platform/physical_memory.h"

std::shared_ptr<const std::string> read_whole_file(const std::filesystem::path& path, bool* too_large) {
    if (too_large) *too_large = false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::string bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        std::optional<uint64_t> memory = physical_memory_bytes();
        // With 16 GiB of memory the limit is 4 GiB; if the memory size is unknown, none applies.
        if (size > 0 && memory && (uint64_t)size > *memory / 4) {
            std::fclose(f);
            if (too_large) *too_large = true;
            return nullptr;
        }
        if (size > 0) bytes.reserve((size_t)size);
        std::fseek(f, 0, SEEK_SET);
    }
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return nullptr;
    return std::make_shared<const std::string>(std::move(bytes));
}
