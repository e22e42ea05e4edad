// Heap blocks that say whether they could be had.
//
// Nothing here throws: a size that memory cannot hold (or that overflows)
// makes resize() return false and leaves the buffer as it was, and the
// caller prints its own message. Elements are trivially copyable records
// or bytes; every element a resize adds is zero. Large blocks come from
// calloc, whose fresh pages are zero without being touched, so a buffer
// nobody writes costs no page faults.
//
//   Buffer<uint8_t> bytes;
//   if (!bytes.resize(size)) { std::printf("error: memory exhausted!\n"); return -1; }
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

template <class T>
class Buffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    Buffer& operator=(Buffer&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~Buffer() { std::free(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    // `n` elements: those kept keep their values, those added are zero.
    // Shrinking keeps the memory for a later resize. False, with nothing
    // changed, when memory for `n` elements cannot be had.
    [[nodiscard]] bool resize(size_t n) {
        if (n <= capacity_) {
            if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
            size_ = n;
            return true;
        }
        if (n > static_cast<size_t>(PTRDIFF_MAX) / sizeof(T)) return false;
        T* grown = static_cast<T*>(std::calloc(n, sizeof(T)));
        if (grown == nullptr) return false;
        if (size_ > 0) std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
        std::free(data_);
        data_ = grown;
        size_ = n;
        capacity_ = n;
        return true;
    }

    // One more element at the end, room grown by half again when full.
    [[nodiscard]] bool push_back(const T& value) {
        if (size_ == capacity_) {
            const size_t room = capacity_ < 8 ? 8 : capacity_ + capacity_ / 2;
            const size_t kept = size_;
            if (!resize(room)) return false;
            size_ = kept;
        }
        data_[size_++] = value;
        return true;
    }

    // No elements; the memory stays for later use.
    void clear() { size_ = 0; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
