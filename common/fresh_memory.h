// Large buffers that are about to be written whole. Every first touch of a
// fresh page costs a fault, and on virtual machines faults are dear; a
// buffer asked for in one piece (huge pages where the system has them,
// the rest made present in one call) avoids thousands of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Resizes `buffer` to `size` bytes as resize() does (new bytes are 0),
// with the pages of new room made present in one piece before they are
// written. Throws what resize() throws.
void resize_present(std::vector<uint8_t>& buffer, size_t size);
