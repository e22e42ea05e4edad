// A map's thumbnail for the atlas: the map reduced by one whole factor across
// and down, so that its long side is at most 256 pixels, each thumbnail
// pixel the average of the map pixels its box covers (the boxes of the right
// and bottom edges cover fewer where the map does not divide). A town of a
// few pixels still tints its box rather than vanishing between samples.
//
// The sums are gathered from the rows the run has anyway: the image's
// pixels as drawn, or the rows of a bitmap file (packed, bottom first) as
// they were or are made for the file. The result is an image of 24 bits
// (blue, green, red in memory), for write_png.
#pragma once

#include <cstdint>

#include "base/fresh_memory.h"
#include "image/image.h"

inline constexpr uint32_t thumbnail_long_side = 256;

// The factor for a map of this size: the least whole number that brings the
// long side to at most 256 pixels (1 for a smaller map).
uint32_t thumbnail_factor(uint32_t width, uint32_t height);

// Which form a row handed to add_thumbnail_row has: one byte a pixel for 1,
// 4 and 8 bits (the image's pixels), or packed as a bitmap file stores it.
enum class RowForm { unpacked, stored };

// The sums of one thumbnail on their way, kept from map to map.
struct ThumbnailSums {
    uint32_t width = 0;  // of the map
    uint32_t height = 0;
    int bit_count = 0;
    uint32_t factor = 1;
    uint32_t across = 0;  // thumbnail pixels
    uint32_t down = 0;
    // The colour of each palette index (and, for 4 bits, of each packed
    // pair of indices) as red | green << 21 | blue << 42: up to 8224
    // pixels add up without one channel spilling into the next.
    uint64_t colours[256] = {};
    uint64_t pairs[256] = {};
    // 4 bits, unpacked: the colours of two pixels below 16 as their bytes
    // lie in memory (first | second << 8), 4096 uint64_t.
    PageBuffer byte_pairs;
    // Three uint64_t a box of the row of boxes being gathered: red, green,
    // blue; averaged into `averages` when the next row of boxes begins.
    PageBuffer sums;
    PageBuffer averages;  // the thumbnail's pixels, 24 bits, row by row
    // The row of boxes being gathered, one packed value a box, added out
    // into `sums` when the next row of boxes begins (or a box would hold too
    // many pixels); for factors up to 64.
    PageBuffer boxes;
    // For 24 and 32 bits instead: blue, green and red of each map column
    // summed down the lines of the row of boxes, uint16_t each (64 lines of
    // 255 fit), added into `sums` when the row is done.
    PageBuffer columns;
    uint32_t box_row = 0;
    uint32_t box_lines = 0;  // lines in `boxes` or `columns`
};

// Sizes the sums for `image` (its size, bit count and palette) and clears
// them. False when memory runs out.
bool start_thumbnail(ThumbnailSums& sums, const MapImage& image);
// Adds line `y` of the map, counted `lines` times (a bitmap's equal line
// pairs are made once), from `row` in the form given. Lines come top first.
void add_thumbnail_row(ThumbnailSums& sums, uint32_t y, uint32_t lines, const uint8_t* row, RowForm form);
// Adds every line of an image's pixels, `row_bytes` a line, top first (the
// unpacked form); a pair of equal lines from an even one in one row of
// boxes (the doubled lines of the Apple II) is added once, counted twice.
void add_thumbnail_pixels(ThumbnailSums& sums, const uint8_t* pixels, size_t row_bytes);
// The averages as a 24-bit image in `thumbnail`, whose pixel buffer the sums
// take in exchange for the next map. True: the memory was had at the start.
bool finish_thumbnail(ThumbnailSums& sums, MapImage& thumbnail);
