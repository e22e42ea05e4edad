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
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <new>
#include <vector>

// Whole pages of memory for `bytes` bytes, zero, and with `present` made
// present at once (else each huge page when first touched); none when the
// system refuses. Memory made present may share a mapping with other such
// buffers. Free with release_fresh_pages(pointer, bytes).
void* take_fresh_pages(size_t bytes, bool present = true);
void release_fresh_pages(void* pointer, size_t bytes);
// Whether buffers of this many bytes come from take_fresh_pages.
bool uses_fresh_pages(size_t bytes);

// Makes the pages of memory about to be written present in one request
// rather than a fault at a time. Advice only: nothing changes where the
// system cannot.
void make_pages_present(void* data, size_t bytes);

// Room for `n` elements in an ordinary vector, its pages made present.
template <class Vector>
void reserve_present(Vector& vector, size_t n) {
    vector.reserve(n);
    make_pages_present(vector.data(), vector.capacity() * sizeof(typename Vector::value_type));
}

template <class T>
struct FreshPageAllocator {
    using value_type = T;
    FreshPageAllocator() = default;
    template <class U>
    constexpr FreshPageAllocator(const FreshPageAllocator<U>&) noexcept {}

    T* allocate(size_t n) { return take(n, false); }
    void deallocate(T* pointer, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (!uses_fresh_pages(bytes)) {
            std::allocator<T>().deallocate(pointer, n);
            return;
        }
        release_fresh_pages(pointer, bytes);
    }
    friend bool operator==(const FreshPageAllocator&, const FreshPageAllocator&) { return true; }

protected:
    // Fresh pages made present, or with `untouched` zero pages left to be
    // touched when first written (and ordinary memory cleared).
    T* take(size_t n, bool untouched) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = n * sizeof(T);
        if (!uses_fresh_pages(bytes)) {
            T* memory = std::allocator<T>().allocate(n);
            if (untouched) std::memset(static_cast<void*>(memory), 0, bytes);
            return memory;
        }
        void* pages = take_fresh_pages(bytes, !untouched);
        if (pages == nullptr) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
};

// The byte buffer of map images and other large blocks.
using PageBuffer = std::vector<uint8_t, FreshPageAllocator<uint8_t>>;

// For a buffer that must read as zero but may never be written at all (a
// map's pixels, when the map is drawn straight into its file's rows): its
// memory comes zero from the allocator (fresh pages, not made present, or
// cleared here), so what resize() adds is not cleared again and the pages
// nobody writes are never touched. What resize() adds within the capacity
// left after shrinking is not cleared either: use it for buffers that only
// grow.
template <class T>
struct UntouchedPageAllocator : FreshPageAllocator<T> {
    UntouchedPageAllocator() = default;
    template <class U>
    constexpr UntouchedPageAllocator(const UntouchedPageAllocator<U>&) noexcept {}

    T* allocate(size_t n) { return this->take(n, true); }
    // Value-initialisation: the memory is zero already.
    template <class U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_default_constructible_v<U>);
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
    friend bool operator==(const UntouchedPageAllocator&, const UntouchedPageAllocator&) { return true; }
};

using PixelBuffer = std::vector<uint8_t, UntouchedPageAllocator<uint8_t>>;
