#include "retouch.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "bitmap.h"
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

// Four pixels a lookup, by the lit state of their 8-position window.
using GroupTable = std::array<uint32_t, 256>;

constexpr GroupTable make_group_table(bool soft) {
    GroupTable table{};
    for (unsigned window = 0; window < 256; ++window) table[window] = retouch_colors4(window, soft);
    return table;
}

constexpr GroupTable sharp_groups = make_group_table(false);
constexpr GroupTable soft_groups = make_group_table(true);

inline void store_colors(uint8_t* out, uint32_t colors) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &colors, 4);
    } else {
        for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(colors >> (8 * i));
    }
}

// One line of dot states into colour indices at `out`.
void retouch_line(const uint8_t* line, uint8_t* out, uint32_t width, bool wrap, bool soft) {
    const GroupTable& groups = soft ? soft_groups : sharp_groups;
    const RetouchTable& table = soft ? soft_table : sharp_table;
    visit_window_groups(
        line, width, wrap, [&](uint32_t x, uint32_t window8) { store_colors(out + x, groups[window8]); },
        [&](uint32_t x, unsigned window) { out[x] = table[((x & 3) << 5) | window]; });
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

bool retouch_into_stored_rows(MapImage& image, int wrap, int soft) {
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    if (!image.want_stored_rows || image.bit_count != 4 || width == 0) return false;
    const size_t stride = static_cast<size_t>(bitmap_row_size(static_cast<int32_t>(width), 4));
    std::vector<uint8_t> colors;
    try {
        colors.resize(width);
        image.stored_rows.resize(stride * height);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // File row of image line y.
    auto row_of = [&](uint32_t y) { return image.stored_rows.data() + static_cast<size_t>(height - 1 - y) * stride; };
    uint32_t y = 0;
    for (; y + 1 < height; y += 2) {
        uint8_t* line = image.pixels.data() + static_cast<size_t>(y) * width;
        resolve_shift_markers(line, width, wrap != 0);
        retouch_line(line, colors.data(), width, wrap != 0, soft != 0);
        store_bitmap_row(colors.data(), row_of(y), width, 4);
        std::memcpy(row_of(y + 1), row_of(y), stride);
    }
    // An odd last line has no line below it and keeps what it holds.
    if (y < height) store_bitmap_row(image.pixels.data() + static_cast<size_t>(y) * width, row_of(y), width, 4);
    image.rows_stored = true;
    return true;
}

}  // namespace apple2
