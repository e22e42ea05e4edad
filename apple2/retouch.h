// The 16 hi-res colours of a rendered map, sharp or soft.
//
// A pixel's colour index is the set of colour phases (position mod 4) of the
// lit pixels around it; bit k of the index stands for phase k.
#pragma once

#include <cstdint>
#include <optional>

#include "base/buffer.h"
#include "image/image.h"

namespace apple2 {

// Phase bit of a pixel position: 1 << (p mod 4), also for negative p.
constexpr uint8_t phase_bit(int position) { return static_cast<uint8_t>(1u << (position & 3)); }

// Colours the image in place. Every even line holds dot states (0 off, 1
// on, 0xFF shift marker at multiples of 14); afterwards the even line and
// the odd line below it both hold palette indices 0-15. `wrap` joins each
// line's ends (the surface maps); `soft` also colours the unlit pixels
// beside lit ones. The image is one byte a pixel, width x height.
void retouch_colors(MapImage& image, int wrap, int soft);

// A row of a tile as lit bits: bit p for pixel p, a shift marker at 14
// taking the state of pixel 13; a marker at 0 (marker_first) takes that of
// the pixel before the tile, known only in the line.
struct TileRowBits {
    uint32_t lit;
    bool marker_first;
};

// The buffers of the colours made while a file is written, kept from map
// to map by the run.
struct RetouchScratch {
    Buffer<uint8_t> dots;           // one line's dot states
    Buffer<uint64_t> bits;          // its lit bits
    Buffer<TileRowBits> tile_rows;  // every row of the sheet's tiles, for tiles 28 pixels wide
};

// The same colours for a 4-bit image bound for a bitmap file, made line
// pair by line pair from the tiles the renderer chose (tile_grid, drawn
// from `sheet`) while the file is written: a PairRowMaker (bitmap.h). The
// image, the sheet and the scratch must outlive the writing.
struct RetouchPairs {
    const MapImage* image;
    const TileSheet* sheet;
    RetouchScratch* scratch;
    const uint32_t* table;  // eight pixels' packed colours by their 12-position window
    uint32_t tile_height;
    uint32_t width;
    bool wrap;
    bool soft;
    bool from_tile_bits;  // tiles 28 pixels wide: lines made from tile_rows
};
void make_pair_row(const RetouchPairs& pairs, uint32_t pair, uint8_t* row);
uint32_t same_pair_row(const RetouchPairs& pairs, uint32_t pair);
// The maker for `image`, or none for images it cannot make (not 4-bit, not
// whole tiles of the sheet, rows with padding) or when memory runs out.
std::optional<RetouchPairs> retouch_pairs(const MapImage& image, const TileSheet& sheet, int wrap, int soft,
                                          RetouchScratch& scratch);

// The index of one pixel from the lit state of its neighbourhood: bit k + 2
// of `window` tells whether the pixel at offset k (-2 to 2) is lit, and
// `position` is the pixel's own horizontal position.
constexpr uint8_t retouch_color(unsigned window, int position, bool soft) {
    auto lit = [window](int k) { return ((window >> (k + 2)) & 1) != 0; };
    auto bit = [position](int k) { return phase_bit(position + k); };
    uint8_t c = 0;
    if (!soft) {
        if (!lit(0)) return 0;
        c = bit(0);
        if (lit(-1)) c |= bit(-1);
        if (lit(1)) c |= bit(1);
        if (lit(-1) && lit(1)) {
            if (lit(-2)) c |= bit(-2);
            if (lit(2)) c |= bit(2);
        }
    } else {
        for (int k = -1; k <= 1; ++k) {
            if (lit(k)) c |= bit(k);
        }
        if (c != 0) {
            if (lit(-2)) c |= bit(-2);
            if (lit(2)) c |= bit(2);
        }
    }
    return c;
}

// The colours of four pixels at positions 4n to 4n + 3 at once, from the lit
// state of positions 4n - 2 to 4n + 5 (bit j of `window8` is position
// 4n - 2 + j): pixel i's index in byte i, the first pixel in the low byte.
constexpr uint32_t retouch_colors4(unsigned window8, bool soft) {
    uint32_t colors = 0;
    for (int i = 0; i < 4; ++i) colors |= static_cast<uint32_t>(retouch_color((window8 >> i) & 31u, i, soft)) << (8 * i);
    return colors;
}

}  // namespace apple2
