#include "exe_shapes.h"

#include <cstdio>
#include <new>

#include "game_data.h"

namespace pc {

namespace {

// Index of the first byte of pixel row `row` of tile `tile` in the sheet.
constexpr int sheet_row_start(int tile, int row) {
    return ((tile / 16) * exe_tile_size + row) * exe_sheet_width + (tile % 16) * exe_tile_size;
}

}  // namespace

void decode_cga_tiles(std::span<uint8_t, exe_sheet_bytes> pixels, std::span<const uint8_t, cga_block_size> block) {
    for (int tile = 0; tile < exe_tile_count; ++tile) {
        const uint8_t* source = block.data() + tile * cga_tile_bytes + 2;
        for (int row = 0; row < exe_tile_size; ++row) {
            uint8_t* target = pixels.data() + sheet_row_start(tile, row);
            for (int i = 0; i < 4; ++i) {
                const uint8_t byte = *source++;
                *target++ = cga_colors[(byte >> 6) & 3];
                *target++ = cga_colors[(byte >> 4) & 3];
                *target++ = cga_colors[(byte >> 2) & 3];
                *target++ = cga_colors[byte & 3];
            }
        }
    }
}

void decode_ega_tiles(std::span<uint8_t, exe_sheet_bytes> pixels, std::span<const uint8_t, ega_block_size> block) {
    for (int tile = 0; tile < exe_tile_count; ++tile) {
        const uint8_t* source = block.data() + tile * ega_tile_bytes;
        for (int row = 0; row < exe_tile_size; ++row) {
            uint8_t* target = pixels.data() + sheet_row_start(tile, row);
            for (int i = 0; i < 8; ++i) {
                const uint8_t byte = *source++;
                *target++ = byte >> 4;
                *target++ = byte & 0x0F;
            }
        }
    }
}

int read_exe_shapes(GameFiles& files, TileSheet& sheet, int cga) {
    const char* name = cga ? "ULTIMAII.EXE" : "U2EGA.EXE";
    const long offset = cga ? cga_block_offset : ega_block_offset;
    const std::size_t length = cga ? cga_block_size : ega_block_size;

    sheet.tile_width = exe_tile_size;
    sheet.tile_height = exe_tile_size;
    sheet.bit_count = 4;
    sheet.bytes_per_pixel = 1;

    if (!sheet.pixels.assign(exe_sheet_bytes, 0)) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    sheet.palette.assign(pc_palette.begin(), pc_palette.end());

    // Room for the longer (EGA) block; the CGA block fills its first 4224 bytes.
    std::array<uint8_t, ega_block_size> block{};
    if (read_data_file(files, name, block.data(), length, offset) != 0) return -1;

    const std::span<uint8_t, exe_sheet_bytes> pixels(sheet.pixels.data(), exe_sheet_bytes);
    if (cga) {
        decode_cga_tiles(pixels, std::span<const uint8_t, cga_block_size>(block.data(), cga_block_size));
    } else {
        decode_ega_tiles(pixels, block);
    }
    return 0;
}

}  // namespace pc
