#include "retouch.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "bitmap.h"
#include "hires_line.h"
#include "render.h"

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

bool retouch_while_written(MapImage& image, const TileSheet& sheet, int wrap, int soft) {
    const uint32_t width = image.width;
    if (!image.want_stored_rows || image.bit_count != 4 || width == 0 || !map_line_fits(image, sheet)) return false;
    // The dots and the colours of one line for each worker, kept from map to map.
    static std::vector<uint8_t> lines[2];
    static std::vector<uint8_t> colors[2];
    try {
        for (int worker = 0; worker < 2; ++worker) {
            lines[worker].resize(width);
            colors[worker].resize(width);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const MapImage* const map = &image;
    const TileSheet* const tiles = &sheet;
    image.make_pair_row = [=](uint32_t pair, uint8_t* row, int worker) {
        uint8_t* line = lines[worker].data();
        draw_map_line(*map, *tiles, 2 * pair, line);  // a map of whole tiles has no odd last line
        uint8_t* out = colors[worker].data();
        resolve_shift_markers(line, width, wrap != 0);
        retouch_line(line, out, width, wrap != 0, soft != 0);
        store_bitmap_row(out, row, width, 4);
    };
    return true;
}

}  // namespace apple2
