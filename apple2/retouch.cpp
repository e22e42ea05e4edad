#include "retouch.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "hires_line.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace apple2 {

namespace {

// Index by (phase << 5 | window) for each form.
using RetouchTable = std::array<uint8_t, 128>;

constexpr RetouchTable make_table(bool soft) {
    RetouchTable table{};
    for (int phase = 0; phase < 4; ++phase) {
        for (unsigned window = 0; window < 32; ++window) table[(phase << 5) | window] = retouch_color(window, phase, soft);
    }
    return table;
}

constexpr RetouchTable sharp_table = make_table(false);
constexpr RetouchTable soft_table = make_table(true);

// Four pixels a lookup, by the lit state of their 8-position window.
using GroupTable = std::array<uint32_t, 256>;

constexpr GroupTable make_group_table(bool soft) {
    GroupTable table{};
    for (unsigned window = 0; window < 256; ++window) table[window] = retouch_colors4(window, soft);
    return table;
}

constexpr GroupTable sharp_groups = make_group_table(false);
constexpr GroupTable soft_groups = make_group_table(true);

// Lit state of four dots, the first in bit 0.
inline unsigned lit_nibble(const uint8_t* dots) {
    return static_cast<unsigned>(dots[0] != 0) | static_cast<unsigned>(dots[1] != 0) << 1 |
           static_cast<unsigned>(dots[2] != 0) << 2 | static_cast<unsigned>(dots[3] != 0) << 3;
}

// Lit state of sixteen dots, the first in bit 0.
inline uint32_t lit_mask16(const uint8_t* dots) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dots));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) ^ 0xFFFFu;
#else
    return lit_nibble(dots) | lit_nibble(dots + 4) << 4 | lit_nibble(dots + 8) << 8 | lit_nibble(dots + 12) << 12;
#endif
}

inline void store_colors(uint8_t* out, uint32_t colors) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &colors, 4);
    } else {
        for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(colors >> (8 * i));
    }
}

// One line of dot states into colour indices at `out`: four pixels a lookup
// while their window lies on the line, then one at a time with the ends.
void retouch_line(const uint8_t* line, uint8_t* out, uint32_t width, bool wrap, bool soft) {
    const GroupTable& groups = soft ? soft_groups : sharp_groups;
    const int64_t w = width;
    auto lit = [&](int64_t position) -> unsigned {
        if (position < 0 || position >= w) {
            if (!wrap) return 0;
            position = (position % w + w) % w;
        }
        return line[position] != 0;
    };
    // Lit state of positions x - 2 to x + 1, x - 2 in bit 0.
    uint32_t carry = lit(-2) | lit(-1) << 1 | lit(0) << 2 | lit(1) << 3;
    uint32_t x = 0;
    for (; x + 18 <= width; x += 16) {
        const uint32_t bits = carry | lit_mask16(line + x + 2) << 4;  // bit j: position x - 2 + j
        for (uint32_t i = 0; i < 4; ++i) store_colors(out + x + 4 * i, groups[(bits >> (4 * i)) & 0xFF]);
        carry = bits >> 16;
    }
    for (; x + 6 <= width; x += 4) {
        const uint32_t bits = carry | lit_nibble(line + x + 2) << 4;
        store_colors(out + x, groups[bits]);
        carry = bits >> 4;
    }
    const RetouchTable& table = soft ? soft_table : sharp_table;
    for (; x < width; ++x) {
        unsigned pixel_window = 0;
        for (int k = -2; k <= 2; ++k) pixel_window |= lit(static_cast<int64_t>(x) + k) << (k + 2);
        out[x] = table[((x & 3) << 5) | pixel_window];
    }
}

}  // namespace

void retouch_colors(MapImage& image, int wrap, int soft) {
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    if (width == 0) return;
    for (uint32_t y = 0; y + 1 < height; y += 2) {
        uint8_t* line = image.pixels.data() + static_cast<size_t>(y) * width;
        uint8_t* below = line + width;
        resolve_shift_markers(line, width, wrap != 0);
        retouch_line(line, below, width, wrap != 0, soft != 0);
        std::memcpy(line, below, width);
    }
}

}  // namespace apple2
