#include "shapes.h"

#include <cstdio>
#include <new>

#include "base/fresh_memory.h"
#include "dos33.h"

namespace apple2 {

namespace {
const char* const shape_file = "SHAPES";
}

void decode_hires_tiles(uint8_t* sheet_pixels, const uint8_t* shape_data) {
    for (int n = 0; n < 64; ++n) {
        for (int r = 0; r < 16; ++r) {
            for (int b = 0; b < 2; ++b) {
                uint8_t byte = shape_data[(r * 64 + n) * 2 + b];
                uint8_t* out = sheet_pixels + (hires_tile_height * (n / 16) + 2 * r) * hires_sheet_width +
                               hires_tile_width * (n % 16) + 14 * b;
                if (byte & 0x80) {
                    // The colour group delays the dots by half a dot: the
                    // second half of the last dot falls off the byte.
                    out[0] = hires_shift_marker;
                    for (int bit = 0; bit < 6; ++bit) out[1 + 2 * bit] = out[2 + 2 * bit] = (byte >> bit) & 1;
                    out[13] = (byte >> 6) & 1;
                } else {
                    for (int bit = 0; bit < 7; ++bit) out[2 * bit] = out[2 * bit + 1] = (byte >> bit) & 1;
                }
            }
        }
    }
}

int read_disk_shapes(const char* disk_path, SectorOrder order, TileSheet& sheet) {
    sheet.tile_width = hires_tile_width;
    sheet.tile_height = hires_tile_height;
    sheet.bit_count = 4;
    sheet.bytes_per_pixel = 1;
    // Its pages made present at once.
    if (!sheet.pixels.assign(static_cast<size_t>(hires_sheet_width) * hires_sheet_height, 0)) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    sheet.palette.assign(hires_palette.begin(), hires_palette.end());

    Dos33Image image;
    int result = -1;
    uint8_t shapes[hires_shape_size];
    if (dos33_open_image(image, disk_path, order, 1) != 0) {
        std::printf("error: read disk image '%s'\n", disk_path);
    } else {
        int32_t count = dos33_read_file(image, shape_file, shapes, hires_shape_size);
        if (count < 0) {
            std::printf("error: can't get file '%s/%s'\n", disk_path, shape_file);
        } else if (count != hires_shape_size) {
            std::printf("error: read file '%s/%s'\n", disk_path, shape_file);
        } else {
            decode_hires_tiles(sheet.pixels.data(), shapes);
            result = 0;
        }
    }
    dos33_close_image(image);
    return result;
}

}  // namespace apple2
