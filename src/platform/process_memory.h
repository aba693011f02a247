// process_memory.h: the process's resident memory, current and peak, and 2 MiB pages for
// the large buffers a load fills once.
//
// Index:
//   ProcessMemory, process_memory
//   HUGE_PAGE_BYTES, huge_page_length, advise_huge_pages, reserve_in_huge_pages
//
// A first touch of a small (4 KiB) page costs a fault; on a virtual machine one fault costs
// about 2.7 us, so filling 8 MiB of fresh small pages takes about 5.5 ms against 0.5 ms
// in 2 MiB pages (measured on the team's 16-core VM). The page calls are hints: the contents
// never change, and where the system refuses, the pages stay small.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct ProcessMemory {
    uint64_t current_bytes = 0;  // VmRSS
    uint64_t peak_bytes = 0;     // VmHWM
};

// From /proc/self/status; none when the counters cannot be read.
std::optional<ProcessMemory> process_memory();

// ---- 2 MiB pages

constexpr size_t HUGE_PAGE_BYTES = size_t(2) << 20;

// The length to map for `size` bytes: from 4 MiB up, rounded up to a whole number of
// 2 MiB pages, a length the system places on a 2 MiB boundary, so none of it is left in
// small pages at the ends; smaller sizes unchanged.
size_t huge_page_length(size_t size);

// Asks for 2 MiB pages over the whole 2 MiB pages inside [data, data + bytes): for a
// buffer about to be filled that has not been touched there yet. Does nothing for a
// range that holds no whole 2 MiB page.
void advise_huge_pages(void* data, size_t bytes);

// list.reserve(n), and when that is 2 MiB or more, 2 MiB more of room (address space only,
// never touched unless filled) and 2 MiB pages asked for over it: the list's end then lies
// before the last whole 2 MiB page, so only its head, up to the first 2 MiB boundary, is
// filled in small pages. For a list that is filled once, in order.
template <class T>
void reserve_in_huge_pages(std::vector<T>& list, size_t n) {
    if (n >= (size_t(-1) - HUGE_PAGE_BYTES) / sizeof(T) || n * sizeof(T) < HUGE_PAGE_BYTES) {
        list.reserve(n);
        return;
    }
    list.reserve(n + HUGE_PAGE_BYTES / sizeof(T));
    advise_huge_pages(list.data(), list.capacity() * sizeof(T));
}
