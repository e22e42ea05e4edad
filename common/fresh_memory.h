// Large buffers that are written whole soon after they are made: a map's
// pixels, the rows on their way to a file, a disk image read at once.
//
// The first touch of every fresh page costs a fault, and on virtual
// machines such faults are dear (some ten microseconds a page, more than
// the rest of a short run together). A large buffer is therefore taken as
// huge pages where the system has them and made present in one request.
// Small buffers, other systems and the sanitizer builds (which must see
// every buffer) use the ordinary allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// Whole pages of memory for `bytes` bytes, present and zero; none when the
// system refuses. Free with release_fresh_pages(pointer, bytes).
void* take_fresh_pages(size_t bytes);
void release_fresh_pages(void* pointer, size_t bytes);
// Whether buffers of this many bytes come from take_fresh_pages.
bool uses_fresh_pages(size_t bytes);

template <class T>
struct FreshPageAllocator {
    using value_type = T;
    FreshPageAllocator() = default;
    template <class U>
    constexpr FreshPageAllocator(const FreshPageAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (!uses_fresh_pages(bytes)) return std::allocator<T>().allocate(n);
        void* pages = take_fresh_pages(bytes);
        if (pages == nullptr) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* pointer, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (!uses_fresh_pages(bytes)) {
            std::allocator<T>().deallocate(pointer, n);
            return;
        }
        release_fresh_pages(pointer, bytes);
    }
    friend bool operator==(const FreshPageAllocator&, const FreshPageAllocator&) { return true; }
};

// The byte buffer of map images and other large blocks.
using PageBuffer = std::vector<uint8_t, FreshPageAllocator<uint8_t>>;
