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

// Calls visit(x, window) for x = 0 to width - 1, left to right, with the
// pixel's 5-bit neighbourhood: bit k + 2 is set when the pixel at x + k
// (k = -2 to 2) is lit. Positions beyond the ends come from the other end of
// the line with `wrap` and are dark otherwise.
template <class Visit>
inline void visit_windows(const uint8_t* line, uint32_t width, bool wrap, Visit visit) {
    const int64_t w = width;
    auto lit = [&](int64_t position) -> unsigned {
        if (position < 0 || position >= w) {
            if (!wrap || w == 0) return 0;
            position = (position % w + w) % w;
        }
        return line[position] != 0;
    };
    // The window before x = 0, bits 1-4: positions -2 to 1.
    unsigned window = 0;
    for (int k = -2; k <= 1; ++k) window |= lit(k) << (k + 3);
    uint32_t x = 0;
    const uint32_t inside = width > 2 ? width - 2 : 0;  // x + 2 still on the line
    for (; x < inside; ++x) {
        window = (window >> 1) | (static_cast<unsigned>(line[x + 2] != 0) << 4);
        visit(x, window);
    }
    for (; x < width; ++x) {
        window = (window >> 1) | (lit(static_cast<int64_t>(x) + 2) << 4);
        visit(x, window);
    }
}

}  // namespace apple2
