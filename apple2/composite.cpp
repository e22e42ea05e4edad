#include "composite.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "hires_line.h"
#include "image/bitmap.h"
#include "render/render.h"

namespace apple2 {

namespace {

constexpr int max_run = 6;                      // equal-hue neighbours counted on each side
constexpr int saturation_levels = 2 * max_run + 1;

constexpr double pattern_brightness(unsigned pattern) { return std::popcount(pattern & 15u) / 4.0; }

// Hues are multiples of 22.5 degrees, so a hue is coded as its number of
// 22.5-degree steps, 0-15, which compare exactly as the doubles do. A pixel
// without hue reads as no_hue_code before the saturation pass reaches it and
// as 0 after.
constexpr uint8_t no_hue_code = 0xFF;

// Colour entries (dark or not) and hue codes of four neighbouring pixels.
struct WindowGroup {
    uint16_t bases[4];
    uint8_t hues[4];       // as not yet reached
    uint8_t left_hues[4];  // as already passed
};

struct CompositeTables {
    // (a << 4 | b) by ((x + phase + 2) mod 4) << 5 | 5-bit neighbourhood
    std::array<uint8_t, 128> patterns;
    // by the same index: the pair's first entry in colors, and its hue code
    std::array<uint16_t, 128> window_colors;
    std::array<uint8_t, 128> window_hues;
    // the same for four pixels at once, by ((phase + 2) mod 4) and an 8-dot
    // window (see visit_window_groups), the dark entry already chosen
    std::array<std::array<WindowGroup, 256>, 4> groups;
    // hue code of each pattern pair, or no_hue_code
    std::array<uint8_t, 256> hue_codes;
    // blue, green, red by pattern pair, equal-hue neighbours 0-12, dark
    // the bytes blue, green, red, 0 in one word, to be stored four at once
    std::array<uint32_t, 256 * saturation_levels * 2> colors;
};

// Entry of a pattern pair, a count of equal-hue neighbours and the pixel's
// own darkness in CompositeTables::colors (in colours, not bytes).
constexpr unsigned color_index(unsigned pair, int count, bool dark) {
    return (pair * saturation_levels + static_cast<unsigned>(count)) * 2 + (dark ? 1 : 0);
}

constexpr CompositeTables make_tables() {
    CompositeTables tables{};
    for (unsigned q = 0; q < 4; ++q) {
        for (unsigned window = 0; window < 32; ++window) {
            unsigned a = 0;
            unsigned b = 0;
            for (int k = -2; k <= 2; ++k) {
                if (((window >> (k + 2)) & 1) == 0) continue;
                unsigned bit = 1u << ((q + 4 + k) & 3);
                if (k <= 1) a |= bit;
                if (k >= -1) b |= bit;
            }
            tables.patterns[(q << 5) | window] = static_cast<uint8_t>((a << 4) | b);
        }
    }
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            const unsigned pair = (a << 4) | b;
            const double luma = (pattern_brightness(a) + pattern_brightness(b)) / 2;
            const double hue = mix_hue(a, b);
            tables.hue_codes[pair] = hue < -1 ? no_hue_code : static_cast<uint8_t>(hue / 22.5);
            for (int count = 0; count < saturation_levels; ++count) {
                for (int dark = 0; dark < 2; ++dark) {
                    std::array<uint8_t, 4> color{};
                    if (hue < -1) {
                        composite_color(luma, 0, 0, dark != 0, color.data());
                    } else {
                        composite_color(luma, hue, (count + 6) / 18.0, dark != 0, color.data());
                    }
                    tables.colors[color_index(pair, count, dark != 0)] = std::bit_cast<uint32_t>(color);
                }
            }
        }
    }
    for (unsigned index = 0; index < 128; ++index) {
        tables.window_colors[index] = static_cast<uint16_t>(color_index(tables.patterns[index], 0, false));
        tables.window_hues[index] = tables.hue_codes[tables.patterns[index]];
    }
    for (unsigned shift = 0; shift < 4; ++shift) {
        for (unsigned window8 = 0; window8 < 256; ++window8) {
            WindowGroup& group = tables.groups[shift][window8];
            for (unsigned i = 0; i < 4; ++i) {
                const unsigned index = (((i + shift) & 3u) << 5) | ((window8 >> i) & 31u);
                const bool dark = ((window8 >> (i + 2)) & 1u) == 0;
                group.bases[i] = static_cast<uint16_t>(tables.window_colors[index] + (dark ? 1 : 0));
                group.hues[i] = tables.window_hues[index];
                group.left_hues[i] = group.hues[i] == no_hue_code ? 0 : group.hues[i];
            }
        }
    }
    return tables;
}

constexpr CompositeTables composite_tables = make_tables();

// The scratch lines, each with room for a line of `width` pixels: hues as
// the saturation pass sees them on its left (positions already passed, no
// hue reads 0) and on its right (not yet reached, no hue reads
// no_hue_code), each with max_run entries of margin; and per pixel its
// colour table entry.
bool size_lines(CompositeScratch& lines, uint32_t width) {
    return lines.line.resize(width) && lines.color_bases.resize(width) && lines.left_hues.resize(width + max_run) &&
           lines.right_hues.resize(width + max_run) && lines.color_entries.resize(width);
}

// The colours of the line of dots at `source` (shift markers not yet
// resolved; they are resolved in place): blue, green, red, `width` pixels
// at `out`. The scratch lines must have room for `width` pixels.
void blur_line(uint8_t* out, uint8_t* source, uint32_t width, bool wrap, unsigned phase_shift,
               CompositeScratch& lines) {
    const CompositeTables& tables = composite_tables;
    resolve_shift_markers(source, width, wrap);

    // left_hues[max_run + x] is position x; right_hues[x] likewise.
    uint8_t* left = lines.left_hues.data() + max_run;
    uint8_t* right = lines.right_hues.data();
    const std::array<WindowGroup, 256>& groups = tables.groups[phase_shift];
    uint16_t* bases_out = lines.color_bases.data();
    visit_window_groups(
        source, width, wrap,
        [&](uint32_t x, uint32_t window8) {
            const WindowGroup& group = groups[window8];
            std::memcpy(bases_out + x, group.bases, sizeof group.bases);
            std::memcpy(right + x, group.hues, sizeof group.hues);
            std::memcpy(left + x, group.left_hues, sizeof group.left_hues);
        },
        [&](uint32_t x, unsigned window) {
            const unsigned index = (((x + phase_shift) & 3u) << 5) | window;
            bases_out[x] = static_cast<uint16_t>(tables.window_colors[index] + (source[x] == 0 ? 1 : 0));
            const uint8_t code = tables.window_hues[index];
            right[x] = code;
            left[x] = code == no_hue_code ? 0 : code;
        });
    for (int k = 1; k <= max_run; ++k) {
        // Beyond the ends: the margin (hue 0), or with joined ends the
        // other end of the line, which on the left has not been reached
        // yet and on the right has already been passed.
        const int64_t w = width;
        left[-k] = wrap ? right[(w - k % w) % w] : 0;
        right[width + k - 1] = wrap ? left[(k - 1) % w] : 0;
    }
    // Equal-hue neighbours, up to six on each side, stopping at the first
    // that differs; the six distances unrolled, so that the compiler can
    // compare many pixels at once.
    const uint8_t* left_of = lines.left_hues.data() + max_run;  // left_of[x - k]: position x - k
    // Each pixel's entry in the colour table: its base entry (pattern
    // pair and darkness) moved on by its count.
    uint16_t* entries = lines.color_entries.data();
    const uint16_t* bases = lines.color_bases.data();
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t own = right[x];
        const uint8_t* behind = left_of + x;
        const uint8_t* ahead = right + x;
        uint8_t left_on = 1;
        uint8_t right_on = 1;
        uint8_t count = 0;
        for (int k = 1; k <= max_run; ++k) {
            left_on &= static_cast<uint8_t>(behind[-k] == own);
            right_on &= static_cast<uint8_t>(ahead[k] == own);
            count = static_cast<uint8_t>(count + left_on + right_on);
        }
        entries[x] = static_cast<uint16_t>(bases[x] + 2 * count);
    }

    // A pixel without hue has the same colour for every count, so the
    // count needs no test for it.
    const uint32_t* colors = tables.colors.data();
    // four bytes stored a pixel, the fourth overwritten by the next one
    if (width == 0) return;
    const uint16_t* entry = entries;
    const uint16_t* const last = entries + width - 1;  // stored with three bytes
    for (; entry + 4 <= last; entry += 4, out += 12) {
        std::memcpy(out, &colors[entry[0]], 4);
        std::memcpy(out + 3, &colors[entry[1]], 4);
        std::memcpy(out + 6, &colors[entry[2]], 4);
        std::memcpy(out + 9, &colors[entry[3]], 4);
    }
    for (; entry < last; ++entry, out += 3) std::memcpy(out, &colors[*entry], 4);
    std::memcpy(out, &colors[*last], 3);
}

// Joined ends need a line of ten pixels at least.
bool ends_may_join(int join_ends, uint32_t width) {
    if (join_ends && width < 10) {
        std::printf("WARNING: too narrow width ... set join_ends to 0\n");
        return false;
    }
    return join_ends != 0;
}

constexpr uint32_t piece_capacity = 4096;               // pieces kept for one map
constexpr uint32_t piece_table_bits = 13;               // room for twice as many keys
constexpr uint32_t piece_table_size = 1u << piece_table_bits;
static_assert(piece_table_size >= 2 * piece_capacity);

// Pieces are one cell of 28 dots wide; a piece's key holds the lit state of
// its dots and of the eight on either side (44 bits), and whether it is the
// first or the last of its line (the ends have margins of their own).
constexpr uint32_t piece_dots = 28;
constexpr uint32_t piece_reach = 8;
constexpr uint32_t piece_key_bits = piece_dots + 2 * piece_reach + 2;
constexpr uint64_t piece_key_mask = (uint64_t{1} << piece_key_bits) - 1;
constexpr uint32_t piece_place_shift = piece_key_bits;
constexpr uint64_t piece_used = uint64_t{1} << 63;
static_assert(piece_place_shift + std::bit_width(piece_capacity) < 63);

// An empty cache for the pieces of a map drawn from `sheet`'s 64 tiles of
// 28 dots; false when memory runs out (the lines are then made whole).
bool start_pieces(PieceCache& cache, const TileSheet& sheet) {
    const size_t piece_bytes = piece_dots * 3;
    const size_t h = static_cast<size_t>(sheet.tile_height);
    if (!cache.table.resize(piece_table_size) || !cache.colors.resize(piece_capacity * piece_bytes) ||
        !cache.dots.resize(3 * piece_dots) || !cache.made.resize(3 * piece_bytes) || !cache.tile_lit.resize(64 * h)) {
        return false;
    }
    std::memset(static_cast<void*>(cache.table.data()), 0, piece_table_size * sizeof(uint64_t));
    const size_t sheet_row = 16 * piece_dots;
    for (size_t t = 0; t < 64; ++t) {
        for (size_t r = 0; r < h; ++r) {
            const uint8_t* dots = sheet.pixels.data() + ((t / 16) * h + r) * sheet_row + (t % 16) * piece_dots;
            uint32_t lit = 0;
            for (uint32_t x = 1; x < piece_dots; ++x) {
                const uint8_t dot = x == 14 && dots[x] == 0xFF ? dots[x - 1] : dots[x];
                lit |= static_cast<uint32_t>(dot != 0) << x;
            }
            if (dots[0] == 0xFF) lit |= uint32_t{1} << 31;
            else lit |= static_cast<uint32_t>(dots[0] != 0);
            cache.tile_lit[t * h + r] = lit;
        }
    }
    cache.piece_bytes = piece_bytes;
    cache.used = 0;
    cache.full_lines = 0;
    cache.piece_lines = 0;
    return true;
}

// The keys of the 64 pieces of a line of `cells` `line_in_cell` lines into
// them.
void find_piece_keys(const PieceCache& cache, const uint8_t* cells, uint32_t line_in_cell, uint32_t tile_height,
                     bool wrap, uint64_t (&keys)[64]) {
    constexpr uint32_t last_dot = piece_dots - 1;
    uint32_t lit[64];
    const uint32_t* const tile_lit = cache.tile_lit.data() + line_in_cell;
    for (uint32_t c = 0; c < 64; ++c) lit[c] = tile_lit[cells[c] * tile_height];
    // A first dot that is a shift marker takes the last dot on its left.
    uint32_t before = wrap ? lit[63] >> last_dot & 1u : 0;
    for (uint32_t c = 0; c < 64; ++c) {
        const uint32_t own = lit[c];
        const uint32_t next = own >> last_dot & 1u;
        lit[c] = (own & ~(uint32_t{1} << 31)) | (own >> 31 ? before : 0);
        before = next;
    }
    constexpr uint32_t reach_mask = (1u << piece_reach) - 1;
    for (uint32_t c = 0; c < 64; ++c) {
        const uint64_t left = c > 0 ? lit[c - 1] >> (piece_dots - piece_reach) : (wrap ? lit[63] >> (piece_dots - piece_reach) : 0);
        const uint64_t right = c < 63 ? lit[c + 1] & reach_mask : (wrap ? lit[0] & reach_mask : 0);
        const uint64_t end = c == 0 ? 1 : (c == 63 ? 2 : 0);
        keys[c] = end << (piece_key_bits - 2) | right << (piece_dots + piece_reach) |
                  static_cast<uint64_t>(lit[c]) << piece_reach | left;
    }
}

// Where `key` is in the table, or the free place where it would go.
uint32_t piece_slot(const PieceCache& cache, uint64_t key) {
    uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - piece_table_bits));
    while (cache.table[slot] != 0 && (cache.table[slot] & piece_key_mask) != key)
        slot = (slot + 1) & (piece_table_size - 1);
    return slot;
}

const uint8_t* find_piece(const PieceCache& cache, uint64_t key) {
    const uint64_t entry = cache.table[piece_slot(cache, key)];
    if (entry == 0) return nullptr;
    return cache.colors.data() + ((entry & ~piece_used) >> piece_place_shift) * cache.piece_bytes;
}

// Keeps the colours at `piece` under `key`, while there is room.
void keep_piece(PieceCache& cache, uint64_t key, const uint8_t* piece) {
    if (cache.used == piece_capacity) return;
    uint64_t& entry = cache.table[piece_slot(cache, key)];
    if (entry != 0) return;
    entry = piece_used | static_cast<uint64_t>(cache.used) << piece_place_shift | key;
    std::memcpy(cache.colors.data() + cache.used * cache.piece_bytes, piece, cache.piece_bytes);
    ++cache.used;
}

// Once the cache is full, a map whose lines are seldom made from pieces is
// made line by line.
bool pieces_pay(const PieceCache& cache) {
    return cache.used < piece_capacity || cache.full_lines < 64 || cache.piece_lines * 4 >= cache.full_lines;
}

// A line pair's row from the pieces made before, making those not yet
// made: an inner cell's piece from the dots of its three cells alone, the
// whole line where an end cell's piece is new or many are.
void make_row_by_piece(const CompositePairs& pairs, uint32_t pair, uint8_t* row) {
    CompositeScratch& lines = *pairs.scratch;
    PieceCache& cache = lines.pieces;
    const MapImage& image = *pairs.image;
    uint8_t* const line = lines.line.data();
    const uint32_t y = 2 * pair;
    if (!pieces_pay(cache)) {
        draw_map_line(image, *pairs.sheet, y, line);
        blur_line(row, line, pairs.width, pairs.wrap, pairs.phase_shift, lines);
        return;
    }
    const size_t piece_bytes = cache.piece_bytes;

    uint64_t keys[64];
    find_piece_keys(cache, image.tile_grid[y / pairs.tile_height], y % pairs.tile_height, pairs.tile_height, pairs.wrap,
                    keys);
    const uint8_t* found[64];
    uint32_t missing = 0;
    bool end_missing = false;
    for (uint32_t c = 0; c < 64; ++c) {
        found[c] = find_piece(cache, keys[c]);
        if (found[c] == nullptr) {
            ++missing;
            end_missing = end_missing || c == 0 || c == 63;
        }
    }
    const bool whole = end_missing || missing > 16;
    if (cache.used == piece_capacity) {
        ++cache.full_lines;
        if (!whole) ++cache.piece_lines;
    }
    if (missing > 0) draw_map_line(image, *pairs.sheet, y, line);
    if (whole) {
        blur_line(row, line, pairs.width, pairs.wrap, pairs.phase_shift, lines);
        for (uint32_t c = 0; c < 64; ++c) {
            if (found[c] == nullptr) keep_piece(cache, keys[c], row + c * piece_bytes);
        }
        return;
    }
    for (uint32_t c = 0; c < 64; ++c) {
        uint8_t* const out = row + c * piece_bytes;
        if (found[c] != nullptr) {
            std::memcpy(out, found[c], piece_bytes);
            continue;
        }
        // Made before on this very line?
        if (const uint8_t* again = find_piece(cache, keys[c])) {
            std::memcpy(out, again, piece_bytes);
            continue;
        }
        std::memcpy(cache.dots.data(), line + (c - 1) * piece_dots, 3 * piece_dots);
        blur_line(cache.made.data(), cache.dots.data(), 3 * piece_dots, false, pairs.phase_shift, lines);
        std::memcpy(out, cache.made.data() + piece_bytes, piece_bytes);
        keep_piece(cache, keys[c], out);
    }
}

}  // namespace

int blur_composite(MapImage& image, int join_ends, int phase, CompositeScratch& scratch, PageArena* arena) {
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    const bool wrap = ends_may_join(join_ends, width);
    const size_t line_bytes = static_cast<size_t>(width) * 3;
    const uint32_t pairs = (height + 1) / 2;
    const size_t output_size = line_bytes * height;
    if (!size_lines(scratch, width) || (image.pixels.size() < output_size && !image.pixels.resize(output_size, arena))) {
        std::printf("ERROR: memory exhausted!\n");
        return -1;
    }
    const unsigned phase_shift = static_cast<unsigned>(phase + 2) & 3u;
    // The 24-bit lines take the place of the one-byte ones: taken from the
    // last pair up, the colours of pair k (output lines 2k and, below the
    // last, 2k + 1, from byte 6k x width on) cover only dots of pairs after
    // it, and its own dots are copied out before its colours are made.
    uint8_t* const pixels = image.pixels.data();
    for (uint32_t line_pair = pairs; line_pair-- > 0;) {
        const uint32_t y = 2 * line_pair;
        uint8_t* out = pixels + static_cast<size_t>(y) * line_bytes;
        std::memcpy(scratch.line.data(), pixels + static_cast<size_t>(y) * width, width);
        blur_line(out, scratch.line.data(), width, wrap, phase_shift, scratch);
        if (y + 1 < height) std::memcpy(out + line_bytes, out, line_bytes);
    }
    image.data_size = static_cast<uint32_t>(output_size);
    image.bit_count = 24;
    image.palette = nullptr;
    return 0;
}

int blur_composite(MapImage& image, int join_ends, int phase) {
    CompositeScratch scratch;
    return blur_composite(image, join_ends, phase, scratch);
}

std::optional<CompositePairs> composite_pairs(MapImage& image, const TileSheet& sheet, int join_ends, int phase,
                                              CompositeScratch& scratch) {
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    const int32_t stored = bitmap_row_size(static_cast<int32_t>(width), 24);
    if (width == 0 || stored < 0 || !map_line_fits(image, sheet) || !size_lines(scratch, width)) return std::nullopt;
    const bool wrap = ends_may_join(join_ends, width);
    // Pieces need the cells' shift markers and colour phases to fall alike
    // in every cell and a cell wider than the nine dots a colour reaches:
    // the disk's cells of 28 dots.
    const bool by_piece = sheet.tile_width == piece_dots && start_pieces(scratch.pieces, sheet);
    image.data_size = static_cast<uint32_t>(static_cast<uint64_t>(width) * 3 * height);
    image.bit_count = 24;
    image.palette = nullptr;
    return CompositePairs{&image,
                          &sheet,
                          &scratch,
                          width,
                          static_cast<uint32_t>(sheet.tile_height),
                          static_cast<size_t>(stored) - static_cast<size_t>(width) * 3,
                          static_cast<unsigned>(phase + 2) & 3u,
                          wrap,
                          by_piece};
}

void make_pair_row(const CompositePairs& pairs, uint32_t pair, uint8_t* row) {
    CompositeScratch& lines = *pairs.scratch;
    if (pairs.by_piece) {
        make_row_by_piece(pairs, pair, row);
    } else {
        draw_map_line(*pairs.image, *pairs.sheet, 2 * pair, lines.line.data());
        blur_line(row, lines.line.data(), pairs.width, pairs.wrap, pairs.phase_shift, lines);
    }
    std::memset(row + static_cast<size_t>(pairs.width) * 3, 0, pairs.padding);
}

uint32_t same_pair_row(const CompositePairs& pairs, uint32_t pair) {
    return same_pair_above(*pairs.image, pairs.tile_height, pair);
}

}  // namespace apple2
