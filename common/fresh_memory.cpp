#include "fresh_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Room for `size` bytes, its pages past the present contents made present:
// huge pages where whole ones fit, then every whole page in one request. A
// kernel without these requests refuses them, and the pages come one fault
// at a time, as always.
void reserve_present_pages(std::vector<uint8_t>& buffer, size_t size) {
    buffer.reserve(size);
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr uintptr_t page = 4096;
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer.data() + buffer.size());
    const uintptr_t end = reinterpret_cast<uintptr_t>(buffer.data()) + size;
    const uintptr_t huge_begin = (begin + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t huge_end = end & ~(huge_page - 1);
    if (huge_begin < huge_end) madvise(reinterpret_cast<void*>(huge_begin), huge_end - huge_begin, MADV_HUGEPAGE);
    const uintptr_t first = (begin + page - 1) & ~(page - 1);
    const uintptr_t last = end & ~(page - 1);
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

}  // namespace

void resize_present(std::vector<uint8_t>& buffer, size_t size) {
    if (buffer.capacity() < size) reserve_present_pages(buffer, size);
    buffer.resize(size);
}
