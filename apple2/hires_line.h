// Helpers shared by the two colour steps for one line of hi-res dot states.
#pragma once

#include <cstdint>


namespace apple2 {

// Replaces each shift marker 0xFF at x = 0, 14, 28, ... by the pixel to its
// left, left to right; at x = 0 by the line's last pixel when `wrap`, else 0.
inline void resolve_shift_markers(uint8_t* line, uint32_t width, bool wrap) {
    for (uint32_t x = 0; x < width; x += 14) {
        if (line[x] != 0xFF) continue;
        line[x] = x > 0 ? line[x - 1] : (wrap ? line[width - 1] : 0);
    }
}

// Lit state of four dots, the first in bit 0.
inline unsigned lit_nibble(const uint8_t* dots) {
    return static_cast<unsigned>(dots[0] != 0) | static_cast<unsigned>(dots[1] != 0) << 1 |
           static_cast<unsigned>(dots[2] != 0) << 2 | static_cast<unsigned>(dots[3] != 0) << 3;
}

// Lit state of eight dots, the first in bit 0: the eight bytes read as one
// little-endian word, the top bit of each byte set where the byte is not
// zero, and those bits gathered into one byte by a multiplication.
inline uint32_t lit_mask8(const uint8_t* dots) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = v << 8 | dots[k];
    const uint64_t tops = (((v & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | v) & 0x8080808080808080ull;
    return static_cast<uint32_t>(((tops >> 7) * 0x0102040810204080ull) >> 56);
}

// Lit state of sixteen dots, the first in bit 0.
inline uint32_t lit_mask16(const uint8_t* dots) { return lit_mask8(dots) | lit_mask8(dots + 8) << 8; }

// Visits every pixel of a line, left to right, with its neighbourhood:
// group(x, window8) four pixels at a time for x = 0, 4, 8, ... while x + 5
// is still on the line, bit j of window8 set when the pixel at x - 2 + j is
// lit (j = 0 to 7, so pixel x + i's window is bits i to i + 4); then
// visit(x, window) for each pixel left, bit k + 2 of window set when the
// pixel at x + k (k = -2 to 2) is lit. Positions beyond the ends come from
// the other end of the line with `wrap` and are dark otherwise.
template <class Group, class Visit>
inline void visit_window_groups(const uint8_t* line, uint32_t width, bool wrap, Group group, Visit visit) {
    const int64_t w = width;
    auto lit = [&](int64_t position) -> uint32_t {
        if (position < 0 || position >= w) {
            if (!wrap || w == 0) return 0;
            position = (position % w + w) % w;
        }
        return line[position] != 0;
    };
    // Lit state of positions x - 2 to x + 1, x - 2 in bit 0.
    uint32_t carry = lit(-2) | lit(-1) << 1 | lit(0) << 2 | lit(1) << 3;
    uint32_t x = 0;
    for (; x + 18 <= width; x += 16) {
        const uint32_t bits = carry | lit_mask16(line + x + 2) << 4;  // bit j: position x - 2 + j
        for (uint32_t i = 0; i < 4; ++i) group(x + 4 * i, (bits >> (4 * i)) & 0xFFu);
        carry = bits >> 16;
    }
    for (; x + 6 <= width; x += 4) {
        const uint32_t bits = carry | lit_nibble(line + x + 2) << 4;
        group(x, bits);
        carry = bits >> 4;
    }
    for (; x < width; ++x) {
        unsigned window = 0;
        for (int k = -2; k <= 2; ++k) window |= lit(static_cast<int64_t>(x) + k) << (k + 2);
        visit(x, window);
    }
}

}  // namespace apple2
