// Tile sheets from the user's bitmap files.
#pragma once

#include "image/image.h"

// Fills `sheet` from the bitmap at `path`, divided into the given grid; the
// sheet keeps the bitmap's own bit count and palette. Returns 0 or -1.
int read_shape_bitmap(const char* path, TileSheet& sheet, int tiles_across, int tiles_down);

// Fills a 1-bit mask sheet (one byte 0 or 1 a pixel) from the bitmap at
// `path`, which must be exactly tiles_across * tile_width by tiles_down *
// tile_height pixels. Returns 0 or -1.
int read_mask_bitmap(const char* path, TileSheet& sheet, int tile_width, int tile_height, int tiles_across,
                     int tiles_down);
