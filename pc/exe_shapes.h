// The 64 map tiles kept inside the game's executables: 2-bit CGA tiles in
// ULTIMAII.EXE, 4-bit EGA tiles in U2EGA.EXE, both 16 x 16 pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "game_data.h"
#include "image/image.h"

namespace pc {

constexpr int exe_tile_count = 64;
constexpr int exe_tile_size = 16;  // pixels across and down
constexpr int exe_sheet_width = 16 * exe_tile_size;
constexpr int exe_sheet_bytes = exe_sheet_width * 4 * exe_tile_size;  // 256 x 64, one byte a pixel

constexpr long cga_block_offset = 0x7C40;
constexpr int cga_tile_bytes = 66;  // 2 unused bytes, then 16 rows of 4 bytes
constexpr int cga_block_size = exe_tile_count * cga_tile_bytes;
constexpr long ega_block_offset = 0xA710;
constexpr int ega_tile_bytes = 128;  // 16 rows of 8 bytes
constexpr int ega_block_size = exe_tile_count * ega_tile_bytes;

// Palette index of each 2-bit CGA value: black, cyan, magenta, light grey.
inline constexpr std::array<uint8_t, 4> cga_colors = {0, 3, 5, 7};

// The 16 colours of the PC, as palette entries blue, green, red, 0.
inline constexpr std::array<uint8_t, 64> pc_palette = {
    0x00, 0x00, 0x00, 0, 0xAA, 0x00, 0x00, 0, 0x00, 0xAA, 0x00, 0, 0xAA, 0xAA, 0x00, 0,
    0x00, 0x00, 0xAA, 0, 0xAA, 0x00, 0xAA, 0, 0x00, 0x55, 0xAA, 0, 0xAA, 0xAA, 0xAA, 0,
    0x55, 0x55, 0x55, 0, 0xFF, 0x55, 0x55, 0, 0x55, 0xFF, 0x55, 0, 0xFF, 0xFF, 0x55, 0,
    0x55, 0x55, 0xFF, 0, 0xFF, 0x55, 0xFF, 0, 0x55, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0,
};

// Fill the 256 x 64 sheet from a tile block; tile n lands in tile row n / 16,
// tile column n % 16.
void decode_cga_tiles(std::span<uint8_t, exe_sheet_bytes> pixels, std::span<const uint8_t, cga_block_size> block);
void decode_ega_tiles(std::span<uint8_t, exe_sheet_bytes> pixels, std::span<const uint8_t, ega_block_size> block);

// Reads the tile block of ULTIMAII.EXE (cga = 1) or U2EGA.EXE (cga = 0) in
// the game files into `sheet`: 16 x 16 tiles, 4 bits, the PC palette. Returns 0,
// or -1 after a message; the sheet's buffers stay with the caller either way.
int read_exe_shapes(const GameFiles& files, TileSheet& sheet, int cga);

}  // namespace pc
