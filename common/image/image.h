// The records that loaders, renderers, colour steps and the writer exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "base/fresh_memory.h"
#include "image/bitmap.h"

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
// from the shape sheet and never owned here. The buffers are kept from map
// to map.
struct MapImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bit_count = 0;
    uint32_t data_size = 0;
    PageBuffer pixels;  // unpacked, top row first; pages nobody draws into are never touched
    const uint8_t* palette = nullptr;
    // The tile of every cell as the renderer chose it, row by row.
    uint8_t tile_grid[64][64] = {};
    // The file's pixel data, for a map drawn straight into it (FileRows).
    PageBuffer file_rows;
};

// What a render or colour step hands the writer, one of:
// the image's pixels as drawn;
struct DrawnPixels {};
// the pixel data of a bitmap file as it stores them (rows bottom first,
// packed, padded), to be written as they are (a map bound for a BMP file);
struct FileRows {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
// or nothing: the step failed after its error line.
struct NotDrawn {};
using MapRows = std::variant<NotDrawn, DrawnPixels, FileRows>;

// The file form a run writes: pictures, or Tiled maps of tile layers.
enum class ImageFormat { bmp, png, tmx };

constexpr int map_tiles_across = 64;
constexpr int map_tiles_down = 64;

// What one map shows, cell by cell, as tile layers laid over one another:
// the ground, the shores over it (PC-98 maps only) and the people and
// monsters over both. Each entry is a tile of the run's tileset (see tmx.h),
// or `none` where the layer shows nothing in that cell.
struct MapLayers {
    static constexpr uint16_t none = 0xFFFF;
    uint16_t ground[64][64];
    uint16_t shores[64][64];
    uint16_t people[64][64];
    bool has_shores = false;  // the release lays shores over the ground
};

// Sizes `image` for a map of 64 x 64 tiles of `sheet`, borrows its palette
// and allocates zero pixels (from `arena` where given, untouched). Returns
// 0, or -1 when the size does not fit 32 bits or memory runs out ("error:
// memory exhausted!" printed).
int size_map_image(MapImage& image, const TileSheet& sheet, PageArena* arena = nullptr);
