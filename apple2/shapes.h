// The 64 map tiles of the Apple II release, unpacked from the hi-res screen
// bytes of "SHAPES" on the player master disk.
//
// The sheet's pixels are dot states, not colours yet: 0 = dot off, 1 = dot
// on, 0xFF = first pixel of a byte whose bit 7 delays its dots by half a dot.
// The colour steps (retouch.h, composite.h) turn a whole rendered map into
// colours, since a hi-res dot's colour depends on its neighbours.
#pragma once

#include <array>
#include <cstdint>

#include "dos33.h"
#include "image/image.h"

namespace apple2 {

constexpr int hires_tile_width = 28;
constexpr int hires_tile_height = 32;
constexpr int hires_shape_size = 2048;  // 16 lines x 64 tiles x 2 bytes
constexpr int hires_sheet_width = 16 * hires_tile_width;
constexpr int hires_sheet_height = 4 * hires_tile_height;
constexpr uint8_t hires_shift_marker = 0xFF;

// 16 colours as blue, green, red, 0. Bit k of an index stands for a lit
// pixel at a horizontal position x with x mod 4 = k.
inline constexpr std::array<uint8_t, 64> hires_palette = {
    0,   0,   0,   0,  52,  7,   157, 0,  226, 29,  48,  0,  231, 59,  178, 0,
    61,  107, 0,   0,  114, 114, 114, 0,  237, 130, 37,  0,  255, 143, 162, 0,
    0,   85,  66,  0,  0,   99,  191, 0,  114, 114, 114, 0,  167, 122, 255, 0,
    0,   170, 50,  0,  2,   200, 181, 0,  176, 222, 72,  0,  229, 229, 229, 0,
};

// Reads "SHAPES" from the player master disk and fills `sheet` (cleared by
// the caller) with 64 tiles of 28 x 32 pixels, 4 bits, the hi-res palette.
// Returns 0, or -1 after a message; the sheet's buffers stay the caller's.
int read_disk_shapes(const char* disk_path, SectorOrder order, TileSheet& sheet);

// Unpacks the 2,048 shape bytes into a cleared 448 x 128 sheet: source line
// r of tile n goes to sheet line 32 * (n / 16) + 2r; odd lines stay 0.
void decode_hires_tiles(uint8_t* sheet_pixels, const uint8_t* shape_data);

}  // namespace apple2
