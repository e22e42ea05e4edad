#include "base/fresh_memory.h"

// The sanitizers watch the heap's blocks only.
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

// Below this, a few faults cost less than a huge page. Above it huge pages
// also pay while the buffer is read: on a virtual machine every miss in the
// address translation cache is dear, and a buffer of small pages streamed
// into files made a run markedly slower.
constexpr size_t smallest_fresh = size_t{128} << 10;

#if defined(U2_FRESH_PAGES)
constexpr size_t huge_page = size_t{2} << 20;

size_t whole_huge_pages(size_t bytes) { return (bytes + huge_page - 1) & ~(huge_page - 1); }
size_t whole_small_pages(size_t bytes) { return (bytes + 4095) & ~size_t{4095}; }

// Whole huge pages on a huge-page boundary, or null.
uint8_t* map_huge_pages(size_t size) {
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
    return static_cast<uint8_t*>(pages);
}
#endif

}  // namespace

PageArena::~PageArena() {
#if defined(U2_FRESH_PAGES)
    for (int i = 0; i < count_; ++i) munmap(mappings_[i].start, mappings_[i].size);
#endif
}

uint8_t* PageArena::take_present([[maybe_unused]] size_t bytes) {
#if defined(U2_FRESH_PAGES)
    if (bytes < smallest_fresh) return nullptr;
    const size_t place = whole_small_pages(bytes);
    if (last_present_ >= 0) {
        Mapping& last = mappings_[last_present_];
        if (last.size - last.used >= place) {
            uint8_t* block = last.start + last.used;  // never handed out before: still zero
            last.used += place;
            return block;
        }
    }
    if (count_ == max_mappings) return nullptr;
    const size_t size = whole_huge_pages(bytes);
    uint8_t* pages = map_huge_pages(size);
    if (pages == nullptr) return nullptr;
    make_pages_present(pages, size);
    last_present_ = count_;
    mappings_[count_++] = Mapping{pages, size, place};
    return pages;
#else
    return nullptr;
#endif
}

uint8_t* PageArena::take_untouched([[maybe_unused]] size_t bytes) {
#if defined(U2_FRESH_PAGES)
    if (bytes < smallest_fresh || count_ == max_mappings) return nullptr;
    const size_t size = whole_huge_pages(bytes);
    uint8_t* pages = map_huge_pages(size);
    if (pages == nullptr) return nullptr;
    mappings_[count_++] = Mapping{pages, size, size};  // nothing else goes here
    return pages;
#else
    return nullptr;
#endif
}

bool PageBuffer::resize(size_t n, PageArena* arena, Pages pages) {
    if (n <= capacity_) {
        if (n > size_) std::memset(data_ + size_, 0, n - size_);
        size_ = n;
        return true;
    }
    uint8_t* grown = nullptr;
    if (arena != nullptr) grown = pages == Pages::present ? arena->take_present(n) : arena->take_untouched(n);
    const bool on_heap = grown == nullptr;
    if (on_heap) {
        // calloc's fresh pages are zero without being touched.
        grown = static_cast<uint8_t*>(std::calloc(n, 1));
        if (grown == nullptr) return false;
        if (pages == Pages::present && n >= smallest_fresh) make_pages_present(grown, n);
    }
    if (size_ > 0) std::memcpy(grown, data_, size_);
    release();
    data_ = grown;
    size_ = n;
    capacity_ = n;
    on_heap_ = on_heap;
    return true;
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
