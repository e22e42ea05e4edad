// Large buffers that are written whole soon after they are made: a map's
// pixels, the rows on their way to a file, a disk image read at once.
//
// The first touch of every fresh page costs a fault, and on virtual
// machines such faults are dear (some ten microseconds a page, more than
// the rest of a short run together). A run therefore keeps its large
// buffers in a PageArena it owns: huge pages where the system has them,
// made present in one request, which the buffers share in the order they
// are taken and which go back together when the run ends. Small buffers,
// other systems and the sanitizer builds (which must see every buffer) use
// the heap.
//
//   PageArena pages;                       // one for the run
//   PageBuffer rows;
//   if (!rows.resize(size, &pages)) { std::printf("error: memory exhausted!\n"); return -1; }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

// Makes the pages of memory about to be written present in one request
// rather than a fault at a time. Advice only: nothing changes where the
// system cannot.
void make_pages_present(void* data, size_t bytes);

// The fresh pages of one run. Blocks are handed out zero and stay until the
// arena ends; none is given back on its own.
class PageArena {
public:
    PageArena() = default;
    PageArena(const PageArena&) = delete;
    PageArena& operator=(const PageArena&) = delete;
    ~PageArena();

    // `bytes` zero bytes made present, in what is left of the last such
    // mapping where they fit (a map's rows beside the maps' data, say), else
    // in a new mapping of whole huge pages made present at once. Null where
    // the arena has no fresh pages for this size (small blocks, other
    // systems, the sanitizer builds) or the system refuses.
    uint8_t* take_present(size_t bytes);
    // `bytes` zero bytes in a mapping of their own whose pages are made when
    // first written, so that pages nobody writes are never touched. Null
    // likewise.
    uint8_t* take_untouched(size_t bytes);

private:
    struct Mapping {
        uint8_t* start = nullptr;
        size_t size = 0;
        size_t used = 0;  // bytes handed out from the start
    };
    static constexpr int max_mappings = 32;
    // Unused where the arena has no fresh pages (other systems, sanitizers).
    [[maybe_unused]] Mapping mappings_[max_mappings];
    [[maybe_unused]] int count_ = 0;
    [[maybe_unused]] int last_present_ = -1;  // the mapping new present blocks share, if any
};

// What a buffer's new bytes are when it grows: zero either way, made
// present at once or left to be made when first written.
enum class Pages { present, untouched };

// A byte buffer that never throws: every byte a resize adds is zero, and a
// resize says whether memory could be had (false, with nothing changed, when
// not). Given a PageArena, a large buffer takes its bytes there; otherwise,
// and where the arena has no fresh pages, from the heap, its pages made
// present when asked. Growing moves the bytes into a new block (one left in
// the arena stays there until the arena ends); shrinking keeps the block.
class PageBuffer {
public:
    PageBuffer() = default;
    // A copy of [first, last) in heap memory; empty when memory runs out.
    template <class Iterator>
    PageBuffer(Iterator first, Iterator last) {
        const size_t n = static_cast<size_t>(std::distance(first, last));
        if (!resize(n)) return;
        for (size_t i = 0; i < n; ++i, ++first) data_[i] = static_cast<uint8_t>(*first);
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    PageBuffer(PageBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          on_heap_(std::exchange(other.on_heap_, false)) {}
    PageBuffer& operator=(PageBuffer&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            on_heap_ = std::exchange(other.on_heap_, false);
        }
        return *this;
    }
    ~PageBuffer() { release(); }

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t& operator[](size_t i) { return data_[i]; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }

    // `n` bytes: those kept keep their values, those added are zero. A
    // large block comes from `arena` where it is given and has fresh pages.
    bool resize(size_t n, PageArena* arena = nullptr, Pages pages = Pages::present);
    // `n` bytes of `value`.
    bool assign(size_t n, uint8_t value, PageArena* arena = nullptr) {
        if (!resize(n, arena)) return false;
        if (n > 0) std::memset(data_, value, n);
        return true;
    }

    // A copy of [first, last).
    template <std::input_or_output_iterator Iterator>
    bool assign(Iterator first, Iterator last) {
        const size_t n = static_cast<size_t>(std::distance(first, last));
        if (!resize(0) || !resize(n)) return false;
        for (size_t i = 0; i < n; ++i, ++first) data_[i] = static_cast<uint8_t>(*first);
        return true;
    }

    friend bool operator==(const PageBuffer& a, const PageBuffer& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
    }

private:
    void release() {
        if (on_heap_) std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
        on_heap_ = false;
    }

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool on_heap_ = false;  // freed here; else the arena's
};
