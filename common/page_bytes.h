// Sizing the large byte blocks of the disk-image readers (whole images,
// read at once into fresh pages) so that a failed allocation is a result,
// never an escaping exception. The one place the readers meet the
// allocator's failure: the callers print their own message.
#pragma once

#include <cstddef>
#include <new>

#include "fresh_memory.h"

// `size` bytes, those added zero. False, the buffer left as it was, when
// the memory cannot be had.
[[nodiscard]] inline bool resize_page_bytes(PageBuffer& bytes, size_t size) {
#if defined(__cpp_exceptions)
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
#else
    if (size > bytes.max_size()) return false;
    bytes.resize(size);
    return true;
#endif
}
