#include "retouch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "hires_line.h"
#include "image/bitmap.h"
#include "render/render.h"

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

// Eight pixels at positions 8n to 8n + 7 a lookup, by the lit state of
// positions 8n - 2 to 8n + 9 (bit j: position 8n - 2 + j), packed as a
// 4-bit bitmap row stores them: pixel 2k in the high nibble of byte k.
using PackedTable = std::array<uint32_t, 4096>;

constexpr PackedTable make_packed_table(const GroupTable& groups) {
    PackedTable table{};
    for (unsigned window = 0; window < 4096; ++window) {
        const uint64_t colors = groups[window & 0xFFu] | static_cast<uint64_t>(groups[(window >> 4) & 0xFFu]) << 32;
        uint32_t packed = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned first = (colors >> (16 * k)) & 0x0F;
            const unsigned second = (colors >> (16 * k + 8)) & 0x0F;
            packed |= (first << 4 | second) << (8 * k);
        }
        table[window] = packed;
    }
    return table;
}

constexpr PackedTable sharp_packed_table = make_packed_table(sharp_groups);
constexpr PackedTable soft_packed_table = make_packed_table(soft_groups);

const PackedTable& packed_table(bool soft) { return soft ? soft_packed_table : sharp_packed_table; }

// Can the packed rows be made for a line this wide?
bool packs_whole_groups(uint32_t width) { return width >= 16 && width % 16 == 0; }

// Lit states of a line as bits: bit p + 2 is position p, for p = -2 to
// width + 1 (beyond the ends: the other end with `wrap`, else dark).
// The words are the scratch record's.
struct LitBits {
    uint64_t* words;
    size_t count;

    void clear() { std::fill(words, words + count, 0); }
    // ORs `value` in from bit `at` on.
    void put(size_t at, uint64_t value) {
        words[at / 64] |= value << (at % 64);
        if (at % 64 != 0) words[at / 64 + 1] |= value >> (64 - at % 64);
    }
    bool lit(size_t at) const { return ((words[at / 64] >> (at % 64)) & 1) != 0; }
    // Positions -2, -1, width and width + 1, once 0 to width - 1 are in.
    void put_ends(uint32_t width, bool wrap) {
        if (!wrap) return;
        put(0, static_cast<uint64_t>(lit(width)) | static_cast<uint64_t>(lit(width + 1)) << 1);
        put(width + 2, static_cast<uint64_t>(lit(2)) | static_cast<uint64_t>(lit(3)) << 1);
    }
};

// The lit bits of a line of dot states, its shift markers resolved.
void line_bits(const uint8_t* line, uint32_t width, bool wrap, LitBits& bits) {
    bits.clear();
    for (uint32_t x = 0; x < width; x += 16) bits.put(x + 2, lit_mask16(line + x));
    bits.put_ends(width, wrap);
}

// Tiles 28 pixels wide start at multiples of 14, so their shift markers
// are at pixels 0 and 14 of every row. Each row of the sheet's tiles as lit
// bits, a marker at 14 taking the state of pixel 13; a marker at 0 takes
// that of the pixel before the tile, known only in the line.
constexpr uint32_t tile_bits_width = 28;

void make_tile_row_bits(const TileSheet& sheet, TileRowBits* rows) {
    const size_t h = static_cast<size_t>(sheet.tile_height);
    const size_t sheet_row = 16 * tile_bits_width;
    for (size_t tile = 0; tile < 64; ++tile) {
        for (size_t r = 0; r < h; ++r) {
            const uint8_t* dots = sheet.pixels.data() + ((tile / 16) * h + r) * sheet_row + (tile % 16) * tile_bits_width;
            TileRowBits& row = rows[tile * h + r];
            // pixels 0-15 and 12-27
            row.lit = lit_mask16(dots) | lit_mask16(dots + tile_bits_width - 16) << (tile_bits_width - 16);
            if (dots[14] == 0xFF) row.lit = (row.lit & ~(1u << 14)) | ((row.lit >> 13) & 1u) << 14;
            row.marker_first = dots[0] == 0xFF;
        }
    }
}

// The colours of map line y straight from its tiles' rows into a 4-bit
// bitmap row, eight pixels a lookup: the tiles' lit bits go into a window
// of the positions to come as the lookups need them, so that the line's
// bits are never stored.
void pack_tile_line(const MapImage& image, const TileRowBits* rows, uint32_t h, uint32_t y, bool wrap,
                    const uint32_t* table, uint8_t* row) {
    const uint8_t* const cells = image.tile_grid[y / h];
    const TileRowBits* const tile_rows = rows + y % h;  // a tile's row: tile_rows[tile * h]
    const uint32_t last = tile_rows[cells[63] * h].lit;
    // positions -2 and -1: the line's last two with joined ends
    uint64_t window = wrap ? (last >> (tile_bits_width - 2)) & 3u : 0;
    unsigned count = 2;  // positions in the window, the first of them x - 2
    uint32_t before = wrap ? (last >> (tile_bits_width - 1)) & 1u : 0;
    uint32_t first = 0;
    uint32_t x = 0;
    for (uint32_t t = 0; t < 64; ++t) {
        const TileRowBits& tile = tile_rows[cells[t] * h];
        const uint32_t lit = tile.marker_first ? (tile.lit & ~1u) | before : tile.lit;
        if (t == 0) first = lit;
        before = lit >> (tile_bits_width - 1);
        window |= static_cast<uint64_t>(lit) << count;
        for (count += tile_bits_width; count >= 12; count -= 8, x += 8, window >>= 8)
            store_colors(row + x / 2, table[window & 0xFFFu]);
    }
    // positions width and width + 1: the line's first two with joined ends
    window |= static_cast<uint64_t>(wrap ? first & 3u : 0) << count;
    for (; x < image.width; x += 8, window >>= 8) store_colors(row + x / 2, table[window & 0xFFFu]);
}

// The colours of a line from its lit bits, straight into a 4-bit bitmap
// row, eight pixels a lookup.
void pack_colors(const LitBits& bits, uint8_t* row, uint32_t width, bool soft) {
    const PackedTable& table = packed_table(soft);
    const uint64_t* words = bits.words;
    for (uint32_t x = 0; x < width; x += 8) {
        // bits x to x + 11: positions x - 2 to x + 9
        uint64_t window = words[x / 64] >> (x % 64);
        if (x % 64 > 52) window |= words[x / 64 + 1] << (64 - x % 64);
        store_colors(row + x / 2, table[window & 0xFFFu]);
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

std::optional<RetouchPairs> retouch_pairs(const MapImage& image, const TileSheet& sheet, int wrap, int soft,
                                          RetouchScratch& scratch) {
    const uint32_t width = image.width;
    if (image.bit_count != 4 || width == 0 || !map_line_fits(image, sheet)) return std::nullopt;
    if (!packs_whole_groups(width) || (width / 2) % 4 != 0) return std::nullopt;  // the row has no padding
    const bool from_tile_bits = sheet.tile_width == static_cast<int32_t>(tile_bits_width);
    const uint32_t h = static_cast<uint32_t>(sheet.tile_height);
    if (!scratch.dots.resize(width) || !scratch.bits.resize((static_cast<size_t>(width) + 4 + 63) / 64 + 1) ||
        (from_tile_bits && !scratch.tile_rows.resize(64 * static_cast<size_t>(h))))
        return std::nullopt;
    if (from_tile_bits) make_tile_row_bits(sheet, scratch.tile_rows.data());
    return RetouchPairs{&image, &sheet, &scratch, packed_table(soft != 0).data(), h, width, wrap != 0, soft != 0,
                        from_tile_bits};
}

void make_pair_row(const RetouchPairs& pairs, uint32_t pair, uint8_t* row) {
    // A map of whole tiles has no odd last line.
    if (pairs.from_tile_bits) {
        pack_tile_line(*pairs.image, pairs.scratch->tile_rows.data(), pairs.tile_height, 2 * pair, pairs.wrap,
                       pairs.table, row);
        return;
    }
    uint8_t* line = pairs.scratch->dots.data();
    LitBits bits{pairs.scratch->bits.data(), pairs.scratch->bits.size()};
    draw_map_line(*pairs.image, *pairs.sheet, 2 * pair, line);
    resolve_shift_markers(line, pairs.width, pairs.wrap);
    line_bits(line, pairs.width, pairs.wrap, bits);
    pack_colors(bits, row, pairs.width, pairs.soft);
}

uint32_t same_pair_row(const RetouchPairs& pairs, uint32_t pair) {
    return same_pair_above(*pairs.image, pairs.tile_height, pair);
}

}  // namespace apple2
