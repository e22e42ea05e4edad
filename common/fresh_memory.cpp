#include "fresh_memory.h"

// The sanitizers watch the ordinary allocator's blocks only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define U2_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define U2_SANITIZED 1
#endif

#if defined(__linux__)
#include <sys/mman.h>
#if !defined(U2_SANITIZED)
#define U2_FRESH_PAGES 1
#endif
#endif

namespace {

#if defined(U2_FRESH_PAGES)
constexpr size_t huge_page = size_t{2} << 20;
// Below this, a few faults cost less than a huge page. Above it huge pages
// also pay while the buffer is read: on a virtual machine every miss in the
// address translation cache is dear, and a buffer of small pages streamed
// into files made a run markedly slower.
constexpr size_t smallest = size_t{128} << 10;

size_t whole_huge_pages(size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }
#endif

}  // namespace

bool uses_fresh_pages([[maybe_unused]] size_t bytes) {
#if defined(U2_FRESH_PAGES)
    return bytes >= smallest;
#else
    return false;
#endif
}

void* take_fresh_pages([[maybe_unused]] size_t bytes, [[maybe_unused]] bool present) {
#if defined(U2_FRESH_PAGES)
    // A mapping one huge page longer than needed, trimmed to whole huge
    // pages on a huge-page boundary.
    const size_t size = whole_huge_pages(bytes);
    void* mapping = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
    if (aligned > start) munmap(mapping, aligned - start);
    if (const uintptr_t tail = start + size + huge_page - (aligned + size); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* pages = reinterpret_cast<void*>(aligned);
    // Advice only: a system without huge pages, or too old to make pages
    // present on request, gives them one fault at a time.
    madvise(pages, size, MADV_HUGEPAGE);
    if (present) make_pages_present(pages, size);
    return pages;
#else
    return nullptr;
#endif
}

void release_fresh_pages([[maybe_unused]] void* pointer, [[maybe_unused]] size_t bytes) {
#if defined(U2_FRESH_PAGES)
    munmap(pointer, whole_huge_pages(bytes));
#endif
}

void make_pages_present([[maybe_unused]] void* data, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // The whole pages inside the buffer; its partial first and last pages
    // may be shared with other memory and are left as they are.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + 4095) & ~uintptr_t{4095};
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~uintptr_t{4095};
    if (data != nullptr && end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}
