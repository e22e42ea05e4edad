// The records that loaders, renderers, colour steps and the writer exchange.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap.h"
#include "fresh_memory.h"

// A sheet of equal-sized tiles, always 16 tiles across; tile t has its left
// edge at (t mod 16) * tile_width and its top edge at (t / 16) * tile_height.
struct TileSheet {
    int32_t tile_width = 0;
    int32_t tile_height = 0;
    int32_t tiles_across = 0;  // grid a bitmap loader was given; 0 for decoded sheets
    int32_t tiles_down = 0;
    int32_t bit_count = 0;
    int32_t bytes_per_pixel = 0;
    PageBuffer pixels;             // unpacked, top row first
    std::vector<uint8_t> palette;  // 4-byte entries; empty for direct colour
};

// The rendered image of one map of 64 x 64 tiles. The palette is borrowed
// from the shape sheet and never owned here.
struct MapImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bit_count = 0;
    uint32_t data_size = 0;
    PixelBuffer pixels;  // pages nobody draws into are never touched
    const uint8_t* palette = nullptr;
    // Set by the run when the map goes to a bitmap file. A renderer that can
    // then draws `stored_rows`, the file's pixel data (rows bottom first,
    // packed, padded), instead of `pixels`, and sets `rows_stored`; the
    // bitmap writer takes them as they are.
    bool want_stored_rows = false;
    bool rows_stored = false;
    PageBuffer stored_rows;
    // Set by a colour step whose lines come in equal pairs, when the map
    // goes to a bitmap file: the writer has the rows made while it writes
    // (write_bitmap_pairs; bit_count tells their form) and reads neither the
    // pixels nor stored_rows. The renderer clears it, and with it
    // same_pair_row, which the step may set to tell pairs whose rows repeat
    // an earlier one.
    PairRowMaker make_pair_row;
    SamePairRow same_pair_row;
    // The tile of every cell as the renderer chose it, row by row. A
    // release whose colour step reads the tiles itself sets grid_only: the
    // renderer then chooses the tiles and draws nothing.
    uint8_t tile_grid[64][64] = {};
    bool grid_only = false;
};

constexpr int map_tiles_across = 64;
constexpr int map_tiles_down = 64;

// Sizes `image` for a map of 64 x 64 tiles of `sheet`, borrows its palette
// and allocates cleared pixels. Returns 0, or -1 when the size does not fit
// 32 bits or memory runs out ("error: memory exhausted!" printed).
int size_map_image(MapImage& image, const TileSheet& sheet);
