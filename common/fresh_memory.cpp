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

#include <mutex>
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
size_t whole_small_pages(size_t bytes) { return (bytes + 4095) & ~size_t{4095}; }

// Whole huge pages on a huge-page boundary, or null.
void* map_huge_pages(size_t size) {
    // A mapping one huge page longer than needed, trimmed to whole huge
    // pages on a huge-page boundary.
    void* mapping = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (start + huge_page - 1) & ~(huge_page - 1);
    if (aligned > start) munmap(mapping, aligned - start);
    if (const uintptr_t tail = start + size + huge_page - (aligned + size); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* pages = reinterpret_cast<void*>(aligned);
    // Advice only: a system without huge pages gives them one fault at a
    // time.
    madvise(pages, size, MADV_HUGEPAGE);
    return pages;
}

// Memory made present is shared: a buffer that fits in what is left of the
// last such mapping takes its place there instead of a mapping of its own
// (a map's rows beside the maps' data, say), so that the few buffers of a
// run cost one huge page rather than one each, and none of them small
// pages, which on virtual machines cost several microseconds each to fault
// in and again to free. A place is never handed out twice, so it is still
// zero; the mapping goes when the last buffer in it is released.
struct SharedMapping {
    uintptr_t start = 0;
    size_t size = 0;
    size_t used = 0;  // bytes handed out from the start
    int users = 0;
};
constexpr int max_shared = 16;
std::mutex shared_lock;
SharedMapping shared[max_shared];  // unused slots have size 0
SharedMapping* last_shared = nullptr;

SharedMapping* shared_holding(const void* pointer) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(pointer);
    for (SharedMapping& mapping : shared)
        if (mapping.size != 0 && at >= mapping.start && at < mapping.start + mapping.size) return &mapping;
    return nullptr;
}

// Present memory for `bytes`, in the last shared mapping where it fits or in
// a new one; null when the system refuses.
void* take_present(size_t bytes) {
    const size_t place = whole_small_pages(bytes);
    const std::lock_guard<std::mutex> hold(shared_lock);
    if (last_shared != nullptr && last_shared->size - last_shared->used >= place) {
        void* pages = reinterpret_cast<void*>(last_shared->start + last_shared->used);
        last_shared->used += place;
        ++last_shared->users;
        return pages;  // made present with its mapping
    }
    const size_t size = whole_huge_pages(bytes);
    void* pages = map_huge_pages(size);
    if (pages == nullptr) return nullptr;
    make_pages_present(pages, size);
    SharedMapping* free_slot = nullptr;
    for (SharedMapping& mapping : shared)
        if (mapping.size == 0) {
            free_slot = &mapping;
            break;
        }
    if (free_slot != nullptr) {
        *free_slot = SharedMapping{reinterpret_cast<uintptr_t>(pages), size, place, 1};
        last_shared = free_slot;
    }
    return pages;
}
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
    // Memory left to be touched when first written has a mapping of its own:
    // nothing else makes its pages present.
    return present ? take_present(bytes) : map_huge_pages(whole_huge_pages(bytes));
#else
    return nullptr;
#endif
}

void release_fresh_pages([[maybe_unused]] void* pointer, [[maybe_unused]] size_t bytes) {
#if defined(U2_FRESH_PAGES)
    {
        const std::lock_guard<std::mutex> hold(shared_lock);
        if (SharedMapping* mapping = shared_holding(pointer)) {
            if (--mapping->users > 0) return;
            munmap(reinterpret_cast<void*>(mapping->start), mapping->size);
            if (last_shared == mapping) last_shared = nullptr;
            *mapping = SharedMapping{};
            return;
        }
    }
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
