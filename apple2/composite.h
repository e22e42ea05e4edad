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

// Hue angle in degrees of a 4-bit phase pattern, or composite_no_hue.
double pattern_hue(unsigned pattern);

// Mean of the hues of two patterns, taking the shorter way round the circle.
double mix_hue(unsigned pattern_a, unsigned pattern_b);

// The colour of one pixel: `luma` from its patterns, its `hue` in degrees and
// `saturation`, `dark` when the pixel itself is not lit. Stores blue, green,
// red at `out`.
void composite_color(double luma, double hue, double saturation, bool dark, uint8_t* out);

// The colours of pieces of lines already made in one map, one cell wide,
// found again by the three cells around the piece and its line in the cell:
// no pixel's colour depends on a dot more than nine dots away, so a piece
// made from the same cells is the same. Most line pieces of a map repeat
// one made before.
struct PieceCache {
    struct Entry {
        uint32_t key;    // a key + 1, 0 where free (open addressing)
        uint32_t place;  // the piece's index
    };
    Buffer<Entry> table;
    Buffer<uint8_t> colors;   // the pieces, piece_bytes each
    Buffer<uint8_t> dots;     // three cells' dots, to make one piece
    Buffer<uint8_t> made;     // and their colours
    size_t piece_bytes = 0;
    uint32_t used = 0;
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
