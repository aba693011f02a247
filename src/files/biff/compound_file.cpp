// compound_file.cpp: header, sector chains, directory and streams of a compound file.
//
// Index:
//   sectors and chains
//   compound_file_open
//   compound_file_find, compound_file_read
#include "files/biff/compound_file.h"

#include <cstring>

#include "files/biff/byte_cursor.h"
#include "platform/ascii_text.h"

namespace {

// Opens a compound file, a small file system inside one file, and copies out its streams by
// directory index. Opening goes in a fixed order, as later steps need the earlier ones: header,
// sector table (FAT), directory, then the mini stream and its own table. After that, finding walks
// the directory tree and reading follows a chain through one of the two tables. Sector numbers
// from the file are checked against its size before use and chain walks are bounded, so damaged
// links end in an error text instead of an endless walk.
constexpr uint32_t END_OF_CHAIN = 0xFFFFFFFEu;

// ---------------------------------------------------------------- sectors and chains

uint32_t u32_at(std::string_view b, size_t pos) {
    // Reads a little-endian number; fewer than 4 bytes give 0, and a `pos` past the end throws, so
    // callers check the length first.
    ByteCursor c = byte_cursor(b.substr(pos, 4));
    return read_u32(c);
}

// The bytes of a sector, short at the end of a file cut within its last sector.
std::string_view sector(const CompoundFile& cf, uint32_t id) {
    uint64_t size = uint64_t(1) << cf.sector_shift;
    // The header fills the first sector's place, so sector 0 starts one sector in: at byte 512
    // with a shift of 9, at 4096 with 12.
    uint64_t offset = (uint64_t(id) + 1) * size;
    const std::string& b = *cf.bytes;
    if (offset >= b.size()) return {};
    return std::string_view(b).substr((size_t)offset, (size_t)std::min<uint64_t>(size, b.size() - offset));
}

// Follows a chain through `table`, appending each sector's bytes (from `read`) until
// `want` bytes are there or the chain ends.
template <class Read>
bool follow_chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t limit, uint64_t unit, uint64_t want,
                  Read read, std::string& out, const char* what, std::string& error) {
    out.clear();
    uint32_t id = start;
    std::vector<bool> seen((size_t)std::min<uint64_t>(limit, table.size()), false);
    while (out.size() < want) {
        // Ending early is an error, but a chain longer than `want` is accepted: the walk stops
        // once the bytes are there.
        if (id == END_OF_CHAIN) {
            error = std::string("the ") + what + " is larger than its sectors";
            return false;
        }
        // Also catches the other reserved marks, which are huge numbers such as 0xFFFFFFFF for a
        // free sector.
        if (id >= limit || id >= table.size()) {
            error = std::string("a sector chain of the ") + what + " points past the end of the file";
            return false;
        }
        if (seen[id]) {
            error = std::string("a sector chain of the ") + what + " loops";
            return false;
        }
        seen[id] = true;
        std::string_view s = read(id);
        // The last sector is taken in part: 700 bytes in units of 512 are 512, then 188.
        size_t take = (size_t)std::min<uint64_t>(unit, want - out.size());
        if (s.size() < take) {
            error = std::string("the ") + what + " is cut off: the file ends inside it";
            return false;
        }
        out.append(s.data(), take);
        id = table[id];
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- compound_file_open

bool compound_file_open(CompoundFile& cf, std::shared_ptr<const std::string> bytes, std::string& error) {
    cf = CompoundFile{};
    cf.bytes = std::move(bytes);
    std::string_view b = *cf.bytes;
    static const unsigned char magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (b.size() < 512 || std::memcmp(b.data(), magic, 8) != 0) {
        error = "the compound file is cut off inside its header";
        return false;
    }
    ByteCursor h = byte_cursor(b.substr(0, 512));
    cursor_skip(h, 26);
    uint16_t major = read_u16(h);
    read_u16(h);  // byte order
    cf.sector_shift = read_u16(h);
    cf.mini_shift = read_u16(h);
    // Only 512- and 4096-byte sectors and 64-byte mini sectors pass, which keeps the shifts and
    // divisions below in range.
    if ((major != 3 && major != 4) || (cf.sector_shift != 9 && cf.sector_shift != 12) || cf.mini_shift != 6) {
        error = "the compound file header is damaged (version " + std::to_string(major) + ", sector shift " +
                std::to_string(cf.sector_shift) + ")";
        return false;
    }
    cursor_skip(h, 6);
    read_u32(h);  // directory sectors
    uint32_t fat_sectors = read_u32(h);
    uint32_t dir_start = read_u32(h);
    read_u32(h);
    cf.mini_cutoff = read_u32(h);
    uint32_t mini_fat_start = read_u32(h);
    uint32_t mini_fat_sectors = read_u32(h);
    uint32_t difat_start = read_u32(h);
    uint32_t difat_sectors = read_u32(h);
    const uint64_t ssize = uint64_t(1) << cf.sector_shift;
    // Rounds up, so that a last sector cut short counts: 1,537 bytes with 512-byte sectors give 3.
    // The header's own place is not counted.
    cf.sector_count = b.size() > ssize ? (b.size() - ssize + ssize - 1) / ssize : 0;
    // Bounds the counts before they size any list, since a damaged header could ask for billions
    // of entries.
    if (fat_sectors > cf.sector_count || difat_sectors > cf.sector_count || mini_fat_sectors > cf.sector_count) {
        error = "the compound file header names more sectors than the file holds";
        return false;
    }
    // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<uint32_t> fat_ids;
    for (int i = 0; i < 109 && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(u32_at(b, 76 + 4 * (size_t)i));
    uint32_t d = difat_start;
    // Each list sector holds ids and, in its last 4 bytes, the next list sector: 127 ids for 512
    // bytes, so 120 table sectors take 109 from the header and 11 here. Counting `n` against the
    // header's number also ends a looping list.
    for (uint32_t n = 0; fat_ids.size() < fat_sectors; ++n) {
        if (n >= difat_sectors || d >= cf.sector_count) {
            error = "the compound file's sector table list points past the end of the file";
            return false;
        }
        std::string_view s = sector(cf, d);
        if (s.size() < ssize) {
            error = "the compound file is cut off inside its sector table list";
            return false;
        }
        for (uint64_t i = 0; i + 1 < ssize / 4 && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(u32_at(s, (size_t)i * 4));
        d = u32_at(s, (size_t)ssize - 4);
    }
    cf.fat.reserve(fat_ids.size() * (ssize / 4));
    // The order of the ids matters: an entry's position in `fat` is the sector it describes, its
    // value the next sector.
    for (uint32_t id : fat_ids) {
        std::string_view s = id < cf.sector_count ? sector(cf, id) : std::string_view();
        if (s.size() < ssize) {
            error = "a sector of the compound file's sector table lies past the end of the file";
            return false;
        }
        for (uint64_t i = 0; i < ssize / 4; ++i) cf.fat.push_back(u32_at(s, (size_t)i * 4));
    }
    auto read_sector = [&](uint32_t id) { return sector(cf, id); };
    // The directory: its size is its chain's, so it is read until the chain ends.
    std::string dir;
    {
        uint32_t id = dir_start;
        std::vector<bool> seen((size_t)std::min<uint64_t>(cf.sector_count, cf.fat.size()), false);
        while (id != END_OF_CHAIN) {
            if (id >= cf.sector_count || id >= cf.fat.size()) {
                error = "the compound file's directory points past the end of the file";
                return false;
            }
            if (seen[id]) {
                error = "the compound file's directory chain loops";
                return false;
            }
            seen[id] = true;
            std::string_view s = sector(cf, id);
            if (s.size() < ssize) {
                error = "the compound file is cut off inside its directory";
                return false;
            }
            dir.append(s);
            id = cf.fat[id];
        }
    }
    // Unused slots are kept as well, because the tree links are positions in this list.
    for (size_t off = 0; off + 128 <= dir.size(); off += 128) {
        ByteCursor e = byte_cursor(std::string_view(dir).substr(off, 128));
        std::string_view name16 = cursor_take(e, 64);
        uint16_t name_bytes = read_u16(e);
        CompoundEntry entry;
        entry.type = read_u8(e);
        read_u8(e);  // colour
        entry.left = read_u32(e);
        entry.right = read_u32(e);
        entry.child = read_u32(e);
        cursor_skip(e, 16 + 4 + 16);
        entry.start = read_u32(e);
        entry.size = read_u32(e);
        uint32_t size_high = read_u32(e);
        // Version 3 files may leave rubbish in the high half, so it counts only in version 4.
        if (major == 4) entry.size |= uint64_t(size_high) << 32;
        // The length is in bytes and includes the ending zero: 18 bytes are 8 characters. A length
        // out of range gives an empty name.
        size_t units = name_bytes >= 2 && name_bytes <= 64 ? name_bytes / 2 - 1 : 0;
        append_utf16le(entry.name, name16.substr(0, units * 2));
        cf.entries.push_back(std::move(entry));
    }
    if (cf.entries.empty() || cf.entries[0].type != 5) {
        error = "the compound file's directory has no root entry";
        return false;
    }
    // The mini stream lives in the root entry's stream, the mini FAT in its own chain.
    const CompoundEntry& root = cf.entries[0];
    if (root.size > b.size()) {
        error = "the compound file's mini stream is larger than the file";
        return false;
    }
    if (root.size > 0 && !follow_chain(cf.fat, root.start, cf.sector_count, ssize, root.size, read_sector, cf.mini_stream,
                                       "mini stream", error))
        return false;
    if (mini_fat_sectors > 0) {
        std::string mf;
        if (!follow_chain(cf.fat, mini_fat_start, cf.sector_count, ssize, uint64_t(mini_fat_sectors) * ssize, read_sector, mf,
                          "mini sector table", error))
            return false;
        cf.mini_fat.resize(mf.size() / 4);
        for (size_t i = 0; i < cf.mini_fat.size(); ++i) cf.mini_fat[i] = u32_at(mf, i * 4);
    }
    return true;
}

// ---------------------------------------------------------------- compound_file_find, compound_file_read

static bool same_name(std::string_view a, std::string_view b) { return ascii_equal_ignoring_case(a, b); }

// Looks at the root's direct children only: the walk follows sibling links and never a found
// entry's `child`, so streams inside storages are not found. It visits both sides without relying
// on the name order, and returns the position or -1.
int64_t compound_file_find(const CompoundFile& cf, std::string_view name) {
    if (cf.entries.empty()) return -1;
    // The root's children form a tree through left and right siblings.
    std::vector<uint32_t> todo = {cf.entries[0].child};
    std::vector<bool> seen(cf.entries.size(), false);
    while (!todo.empty()) {
        uint32_t i = todo.back();
        todo.pop_back();
        // Absent links are numbers past the list and drop out here, as do links that loop back.
        if (i >= cf.entries.size() || seen[i]) continue;
        seen[i] = true;
        const CompoundEntry& e = cf.entries[i];
        if (e.type == 2 && same_name(e.name, name)) return i;
        todo.push_back(e.left);
        todo.push_back(e.right);
    }
    return -1;
}

// Copies the stream to `out`, which is empty when an early check fails but may hold a part when
// the chain breaks.
bool compound_file_read(const CompoundFile& cf, size_t index, std::string& out, std::string& error) {
    out.clear();
    if (index >= cf.entries.size()) {
        error = "no such stream";
        return false;
    }
    const CompoundEntry& e = cf.entries[index];
    const std::string what = "stream " + e.name;
    if (e.size > cf.bytes->size()) {
        error = "the " + what + " claims " + std::to_string(e.size) + " bytes, more than the file holds";
        return false;
    }
    if (e.size == 0) return true;
    // Small streams are packed in 64-byte units inside the mini stream, and their start counts
    // those units, not file sectors; the mini table links them.
    if (e.size < cf.mini_cutoff) {
        const uint64_t unit = uint64_t(1) << cf.mini_shift;
        // Whole units only, so the view taken below is full and its start stays inside the mini
        // stream.
        uint64_t count = cf.mini_stream.size() / unit;
        auto read_mini = [&](uint32_t id) {
            return std::string_view(cf.mini_stream).substr((size_t)(uint64_t(id) * unit), (size_t)unit);
        };
        return follow_chain(cf.mini_fat, e.start, count, unit, e.size, read_mini, out, what.c_str(), error);
    }
    const uint64_t unit = uint64_t(1) << cf.sector_shift;
    auto read_sector = [&](uint32_t id) { return sector(cf, id); };
    return follow_chain(cf.fat, e.start, cf.sector_count, unit, e.size, read_sector, out, what.c_str(), error);
}
