// Composite colour: a rendered hi-res map as a colour television shows the
// Apple II's video signal, as a 24-bit image.
//
// For every pixel a brightness, a hue angle and a saturation are found from
// the lit dots around it and turned from YIQ into red, green and blue. Each
// pixel's colour depends only on two 4-bit phase patterns, on how many of its
// neighbours share its hue and on whether it is lit itself, so the colours
// are computed once into a table and looked up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/buffer.h"
#include "image/image.h"

namespace apple2 {

constexpr double composite_no_hue = -99.9;

inline constexpr double pattern_hues[16] = {composite_no_hue, 45,  315, 0,   225, composite_no_hue, 270, 315,
                                            135,              90,  composite_no_hue, 45,  180, 135, 225, composite_no_hue};

// Hue angle in degrees of a 4-bit phase pattern, or composite_no_hue.
constexpr double pattern_hue(unsigned pattern) { return pattern_hues[pattern & 15u]; }

// Mean of the hues of two patterns, taking the shorter way round the circle:
// a multiple of 22.5 degrees, or composite_no_hue.
constexpr double mix_hue(unsigned pattern_a, unsigned pattern_b) {
    const double h1 = pattern_hue(pattern_a);
    const double h2 = pattern_hue(pattern_b);
    if (h1 < -1) return h2;
    if (h2 < -1) return h1;
    double m = (h1 + h2) / 2;
    if (h1 - h2 < -180 || h1 - h2 > 180) m += 180;
    while (m >= 360) m -= 360;
    return m;
}

// Sine and cosine of hue + 10 degrees for the hues 0, 22.5, ... 337.5: what
// glibc's std::sin and std::cos return for (hue + 10) * pi / 180, written
// out so that the colour table is made while compiling, the same with every
// C library.
struct SineCosine {
    double sine;
    double cosine;
};
inline constexpr SineCosine composite_turns[16] = {
    {0x1.63a1a7e0b7389p-3, 0x1.f838b8c811c17p-1},  // 10 degrees
    {0x1.1318ef2c01a5bp-1, 0x1.afd100eafc29p-1},  // 32.5 degrees
    {0x1.a367e59158747p-1, 0x1.25abcf87c4979p-1},  // 55 degrees
    {0x1.f3dd11fb974b6p-1, 0x1.bb44b13b62572p-3},  // 77.5 degrees
    {0x1.f838b8c811c17p-1, -0x1.63a1a7e0b7388p-3},  // 100 degrees
    {0x1.afd100eafc291p-1, -0x1.1318ef2c01a58p-1},  // 122.5 degrees
    {0x1.25abcf87c497bp-1, -0x1.a367e59158745p-1},  // 145 degrees
    {0x1.bb44b13b6257cp-3, -0x1.f3dd11fb974b5p-1},  // 167.5 degrees
    {-0x1.63a1a7e0b738ep-3, -0x1.f838b8c811c17p-1},  // 190 degrees
    {-0x1.1318ef2c01a58p-1, -0x1.afd100eafc291p-1},  // 212.5 degrees
    {-0x1.a367e59158745p-1, -0x1.25abcf87c497bp-1},  // 235 degrees
    {-0x1.f3dd11fb974b6p-1, -0x1.bb44b13b6256fp-3},  // 257.5 degrees
    {-0x1.f838b8c811c18p-1, 0x1.63a1a7e0b737cp-3},  // 280 degrees
    {-0x1.afd100eafc29p-1, 0x1.1318ef2c01a5bp-1},  // 302.5 degrees
    {-0x1.25abcf87c497cp-1, 0x1.a367e59158745p-1},  // 325 degrees
    {-0x1.bb44b13b62571p-3, 0x1.f3dd11fb974b6p-1},  // 347.5 degrees
};

constexpr uint8_t clamp_channel(double value) {
    const int channel = static_cast<int>(value);  // toward zero
    return static_cast<uint8_t>(channel < 0 ? 0 : channel > 255 ? 255 : channel);
}

// The colour of one pixel: `luma` from its patterns, its `hue` in degrees (a
// multiple of 22.5, as mix_hue's are) and `saturation`, `dark` when the
// pixel itself is not lit. Stores blue, green, red at `out`.
constexpr void composite_color(double luma, double hue, double saturation, bool dark, uint8_t* out) {
    if (luma == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    double l = luma;
    if (dark) l = l * saturation;
    const double s = saturation * 0.7;
    const SineCosine& turn = composite_turns[static_cast<unsigned>(hue / 22.5) & 15u];
    const double i = turn.sine * s * 0.595716;
    const double q = turn.cosine * s * 0.522591;
    out[2] = clamp_channel((l + 0.9563 * i + 0.621 * q) * 255);
    out[1] = clamp_channel((l - 0.2721 * i - 0.6474 * q) * 255);
    out[0] = clamp_channel((l - 1.107 * i + 1.7046 * q) * 255);
}

// The colours of pieces of lines already made in one map, one cell wide,
// found again by the dots that reach them: once the shift markers are
// resolved, no pixel's colour depends on a dot more than eight dots away, so
// a piece is fixed by whether its dots are lit, with eight more on either
// side. Most line pieces of a map repeat one made before, also where the
// cells around them differ.
struct PieceCache {
    // Each entry 0 where free (open addressing), else its top bit set, the
    // piece's index from bit piece_place_shift up and its key below.
    Buffer<uint64_t> table;
    Buffer<uint8_t> colors;   // the pieces, piece_bytes each
    Buffer<uint8_t> dots;     // three cells' dots, to make one piece
    Buffer<uint8_t> made;     // and their colours
    // For each tile's line, tile x tile height + line: its dots lit (shift
    // markers resolved, bit 0 for the first dot, 0 there while it waits for
    // the cell on its left) and bit 31 set where the first dot is a marker.
    Buffer<uint32_t> tile_lit;
    size_t piece_bytes = 0;
    uint32_t used = 0;
    // Lines made once the cache is full, and those of them made from
    // pieces: where most lines are made whole anyway, the rest of the map
    // is made line by line without looking for pieces.
    uint32_t full_lines = 0;
    uint32_t piece_lines = 0;
};

// The scratch lines of the colours, kept from map to map by the run.
struct CompositeScratch {
    Buffer<uint8_t> line;  // the dots of the line being coloured
    Buffer<uint16_t> color_bases;
    Buffer<uint8_t> left_hues;
    Buffer<uint8_t> right_hues;
    Buffer<uint16_t> color_entries;
    PieceCache pieces;
};

// Replaces the image's one-byte dot states (the first width x height bytes of
// its pixels; even lines read, shift markers resolved in place) by 24-bit
// pixels, blue, green, red, each odd line a copy of the line above (the
// pixels grown from `arena` where given); then bit_count 24, data_size
// width x height x 3 and no palette. `join_ends` joins each line's ends;
// `phase` shifts the colour phases (2 for the game). Returns 0, or -1 after
// "ERROR: memory exhausted!" with the image unchanged.
int blur_composite(MapImage& image, int join_ends, int phase, CompositeScratch& scratch, PageArena* arena = nullptr);
// The same with scratch of its own.
int blur_composite(MapImage& image, int join_ends, int phase);

// The same colours for an image bound for a bitmap file, made line pair by
// line pair from the tiles the renderer chose (tile_grid, drawn from
// `sheet`) while the file is written: a PairRowMaker (bitmap.h). The image,
// the sheet and the scratch must outlive the writing.
struct CompositePairs {
    const MapImage* image;
    const TileSheet* sheet;
    CompositeScratch* scratch;
    uint32_t width;
    uint32_t tile_height;
    size_t padding;  // bytes after a row's pixels
    unsigned phase_shift;
    bool wrap;
    bool by_piece;  // pieces are kept in scratch->pieces
};
void make_pair_row(const CompositePairs& pairs, uint32_t pair, uint8_t* row);
uint32_t same_pair_row(const CompositePairs& pairs, uint32_t pair);
// The maker for `image`, with the image's bit_count (24), data_size and
// palette (none) set for it; none, with nothing done or printed, for images
// it cannot make (not whole tiles of the sheet) or when memory runs out.
std::optional<CompositePairs> composite_pairs(MapImage& image, const TileSheet& sheet, int join_ends, int phase,
                                              CompositeScratch& scratch);

}  // namespace apple2
