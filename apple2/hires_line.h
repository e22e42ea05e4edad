// Helpers shared by the two colour steps for one line of hi-res dot states.
#pragma once

#include <cstdint>
#include <vector>

// Replaces each shift marker 0xFF at x = 0, 14, 28, ... by the pixel to its
// left, left to right; at x = 0 by the line's last pixel when `wrap`, else 0.
inline void resolve_shift_markers(uint8_t* line, uint32_t width, bool wrap) {
    for (uint32_t x = 0; x < width; x += 14) {
        if (line[x] != 0xFF) continue;
        line[x] = x > 0 ? line[x - 1] : (wrap ? line[width - 1] : 0);
    }
}

// Fills `windows` (width entries) with each pixel's 5-bit neighbourhood: bit
// k + 2 is set when the pixel at x + k (k = -2 to 2) is lit. Positions beyond
// the ends come from the other end with `wrap` and are dark otherwise.
// `lit` is scratch of width + 4 entries.
inline void build_windows(const uint8_t* line, uint32_t width, bool wrap, std::vector<uint8_t>& lit,
                          std::vector<uint8_t>& windows) {
    lit.assign(width + 4, 0);
    windows.resize(width);
    for (uint32_t x = 0; x < width; ++x) lit[x + 2] = line[x] != 0;
    if (wrap && width > 0) {
        for (uint32_t k = 0; k < 2; ++k) {
            lit[1 - k] = lit[2 + (width - 1 - k) % width];  // x = -1, -2
            lit[width + 2 + k] = lit[2 + k % width];        // x = width, width + 1
        }
    }
    unsigned window = 0;
    // window for x: lit[x] .. lit[x + 4] (positions x - 2 .. x + 2), bit 0 first
    for (uint32_t i = 0; i < 4; ++i) window |= static_cast<unsigned>(lit[i]) << (i + 1);
    for (uint32_t x = 0; x < width; ++x) {
        window = (window >> 1) | (static_cast<unsigned>(lit[x + 4]) << 4);
        windows[x] = static_cast<uint8_t>(window);
    }
}
