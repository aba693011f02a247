// compound_file.h: streams of a compound file (the container of .xls workbooks).
//
// Layout: a 512-byte header; sectors of 512 or 4096 bytes after it; the FAT (sector
// chains, found through the header's 109 DIFAT entries and the DIFAT sector chain);
// the directory (128-byte entries forming a tree of storages and streams under the
// root); the mini stream (64-byte sectors inside the root's own stream, chained by
// the mini FAT) for streams below the header's cutoff.
//
// The file is not a zip, so nothing caps what it claims: every sector number is
// checked against the file, every chain is bounded by the sector count (a loop
// fails), and a stream larger than the file or than its chain fails.
//
// Index:
//   CompoundFile
//   compound_file_open        header, FAT, mini FAT and directory from the bytes
//   compound_file_find        a stream of the root storage by name, ignoring case
//   compound_file_read        a stream's bytes
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct CompoundEntry {
    std::string name;   // UTF-8
    uint8_t type = 0;   // 1 storage, 2 stream, 5 root
    uint32_t left = 0xFFFFFFFFu, right = 0xFFFFFFFFu, child = 0xFFFFFFFFu;
    uint32_t start = 0;
    uint64_t size = 0;
};

struct CompoundFile {
    std::shared_ptr<const std::string> bytes;
    uint32_t sector_shift = 9, mini_shift = 6;
    uint32_t mini_cutoff = 4096;
    uint64_t sector_count = 0;  // sectors the file holds after the header
    std::vector<uint32_t> fat, mini_fat;
    std::vector<CompoundEntry> entries;
    std::string mini_stream;
};

// False with a plain-English error when the header, FAT or directory is damaged.
bool compound_file_open(CompoundFile& cf, std::shared_ptr<const std::string> bytes, std::string& error);

// Index of a stream directly in the root storage, or -1.
int64_t compound_file_find(const CompoundFile& cf, std::string_view name);

bool compound_file_read(const CompoundFile& cf, size_t entry, std::string& out, std::string& error);
