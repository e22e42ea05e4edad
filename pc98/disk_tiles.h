// The tile graphics of the PC-98 release: U2TILE.BIN (115 common tiles) and
// U2TILE.BI1, U2TILE.BI2 (13 planet terrain tiles each), 32 x 32 pixels in
// four planes, decoded into one 4-bit sheet of 16 x 10 tiles. The first
// plane marks transparent pixels, which become the mask sheet.
#pragma once

#include <cstdint>

#include "disk_forms.h"
#include "image/image.h"

namespace pc98 {

struct TileFile {
    const char* name;
    int32_t bytes;
    int32_t tile_count;
    int32_t first_sheet_row;
};

inline constexpr TileFile tile_files[3] = {
    {"U2TILE.BIN", 58880, 115, 0},
    {"U2TILE.BI1", 6656, 13, 8},
    {"U2TILE.BI2", 6656, 13, 9},
};

constexpr int32_t disk_tile_size = 32;
constexpr int32_t disk_tile_bytes = 512;  // four planes of 32 rows of 4 bytes
constexpr int32_t disk_sheet_width = 512;
constexpr int32_t disk_sheet_height = 320;

// Entries as 32-bit values: blue in the low byte, then green, red, fourth byte.
inline constexpr uint32_t pc98_palette[16] = {
    0x00000000, 0x000000FF, 0x00FF0000, 0x00FF00FF, 0x0000FF00, 0x0000FFFF, 0x00FFFF00, 0x00FFFFFF,
    0xFF000000, 0xFF0000FF, 0xFFFF0000, 0xFFFF00FF, 0xFF00FF00, 0xFF00FFFF, 0xFFFFFF00, 0xFFFFFFFF,
};
inline constexpr uint32_t mask_split_palette[16] = {
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
};
inline constexpr uint32_t mask_palette[2] = {0x00000000, 0xFFFFFFFF};

// Fills `shape` (and `mask` unless it is null) from the disk image (any
// form open_floppy_image reads), opening it unless it is open. Whatever
// was allocated stays in the sheets, also on failure. Returns 0 or -1.
int read_disk_tiles(DiskSource& disk, TileSheet& shape, TileSheet* mask);

// ORs the planes of the file's tiles into the 512 x 320 sheet pixels. The
// data must hold tile_count * 512 bytes.
void decode_tile_file(uint8_t* sheet_pixels, const uint8_t* data, const TileFile& file);

}  // namespace pc98
