// huge_pages.cpp: 2 MiB pages for the large buffers a load fills once.
//
// Index:
//   huge_page_length, advise_huge_pages
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

size_t huge_page_length(size_t size) {
    // With 2 MiB pages, 3 MiB stays as it is and 5 MiB becomes 6 MiB.
    if (size < 2 * HUGE_PAGE_BYTES) return size;
    return (size + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

void advise_huge_pages(void* data, size_t bytes) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    // The last test keeps begin + bytes from wrapping around.
    if (!data || bytes < HUGE_PAGE_BYTES || begin > UINTPTR_MAX - bytes) return;
    // Rounded inwards, so memory next to the buffer is not advised; a buffer without one whole
    // aligned page is left alone.
    const uintptr_t first = (begin + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    const uintptr_t last = (begin + bytes) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    if (last <= first) return;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
