#include "retouch.h"

#include <array>
#include <cstring>

#include "hires_line.h"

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

}  // namespace

void retouch_colors(MapImage& image, int wrap, int soft) {
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    if (width == 0) return;
    const RetouchTable& table = soft ? soft_table : sharp_table;
    for (uint32_t y = 0; y + 1 < height; y += 2) {
        uint8_t* line = image.pixels.data() + static_cast<size_t>(y) * width;
        uint8_t* below = line + width;
        resolve_shift_markers(line, width, wrap != 0);
        visit_windows(line, width, wrap != 0,
                      [&](uint32_t x, unsigned window) { below[x] = table[((x & 3) << 5) | window]; });
        std::memcpy(line, below, width);
    }
}

}  // namespace apple2
