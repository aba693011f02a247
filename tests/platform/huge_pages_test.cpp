// 2 MiB pages for a load's large lists: the lengths mapped, and what the system reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/process_memory.h"

TEST(HugePages, MappedLengthsAreWholeLargePagesFromFourMiB) {
    const size_t mib = size_t(1) << 20;
    const struct {
        size_t size, length;
    } cases[] = {{0, 0}, {1, 1}, {3 * mib, 3 * mib}, {4 * mib - 1, 4 * mib - 1}, {4 * mib, 4 * mib},
                 {4 * mib + 1, 6 * mib}, {8 * mib + 300 * 1024, 10 * mib}, {64 * mib, 64 * mib}};
    for (const auto& c : cases) EXPECT_EQ(huge_page_length(c.size), c.length) << c.size;
}

namespace {

// The kernel's count of 2 MiB pages in the mapping that holds `p`, from /proc/self/smaps;
// -1 when it cannot be read.
long anon_huge_kib_at(const void* p) {
    std::ifstream f("/proc/self/smaps");
    std::string line;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    while (std::getline(f, line)) {
        uintptr_t lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-') {
            inside = lo <= at && at < hi;
            continue;
        }
        if (inside && line.rfind("AnonHugePages:", 0) == 0) return std::stol(line.substr(14));
    }
    return -1;
}

bool system_gives_huge_pages() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string s;
    std::getline(f, s);
    return s.find("[always]") != std::string::npos || s.find("[madvise]") != std::string::npos;
}

}  // namespace

TEST(HugePages, ReservedListFillsInLargePagesAndKeepsItsValues) {
    struct Item {
        uint64_t a, b, c;
    };
    const size_t n = (size_t(6) << 20) / sizeof(Item);
    std::vector<Item> list;
    reserve_in_huge_pages(list, n);
    ASSERT_GE(list.capacity(), n + HUGE_PAGE_BYTES / sizeof(Item));
    for (size_t i = 0; i < n; ++i) list.push_back({i, i * 3, ~i});
    for (size_t i = 0; i < n; i += 4097) ASSERT_EQ(list[i].b, i * 3);
    EXPECT_EQ(list.back().c, ~(n - 1));
    // Small lists are reserved as asked.
    std::vector<Item> small;
    reserve_in_huge_pages(small, 1000);
    EXPECT_GE(small.capacity(), 1000u);
    EXPECT_LT(small.capacity(), 1000u + HUGE_PAGE_BYTES / sizeof(Item));
    if (!system_gives_huge_pages()) GTEST_SKIP() << "transparent huge pages are off";
    const long kib = anon_huge_kib_at(list.data() + n / 2);
    if (kib < 0) GTEST_SKIP() << "no /proc/self/smaps";
    // 6 MiB from an unaligned start hold at least two whole 2 MiB pages.
    EXPECT_GE(kib, 4096) << "the list was filled in small pages";
}
