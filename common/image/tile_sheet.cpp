/*
 * Loads tile sheets from bitmap files. Both loaders check the grid, read the whole bitmap and
 * divide its size by the grid to get the tile size. The shape loader keeps the file's own pixels
 * and palette, while the mask loader demands an expected size and reduces the picture to black and
 * white indices. A failure prints an error line and may leave the sheet partly filled, so use it
 * only after a result of 0.
 */
#include "image/tile_sheet.h"

#include <cstdio>

#include "base/file.h"
#include "image/bitmap.h"
#include "image/convert.h"

namespace {

// The grid divides the bitmap; a count of 0 would divide by zero.
bool grid_is_valid(int tiles_across, int tiles_down) {
    if (tiles_across >= 1 && tiles_down >= 1) return true;
    std::printf("error: illegal tile grid %d x %d\n", tiles_across, tiles_down);
    return false;
}

// Opens and reads the bitmap at `path`; the file is closed again on return.
template <class Pixels>
bool load_bitmap(const char* path, BitmapHeader& header, std::vector<uint8_t>& palette, Pixels& pixels) {
    FilePtr file = open_file(path, "rb");
    if (!file) {
        std::printf("error: open '%s'\n", path);
        return false;
    }
    if (read_bitmap(file.get(), header, &palette, &pixels, 0) < 0) {
        std::printf("error: read '%s'\n", path);
        return false;
    }
    return true;
}

}  // namespace

int read_shape_bitmap(const char* path, TileSheet& sheet, int tiles_across, int tiles_down) {
    if (!grid_is_valid(tiles_across, tiles_down)) return -1;
    BitmapHeader header;
    if (!load_bitmap(path, header, sheet.palette, sheet.pixels)) return -1;
    sheet.tile_width = static_cast<int32_t>(header.width / static_cast<uint32_t>(tiles_across));
    sheet.tile_height = static_cast<int32_t>(header.height / static_cast<uint32_t>(tiles_down));
    sheet.tiles_across = tiles_across;
    sheet.tiles_down = tiles_down;
    sheet.bit_count = header.bit_count;
    sheet.bytes_per_pixel = (header.bit_count + 7) / 8;
    if (sheet.tile_width == 0 || sheet.tile_height == 0) {
        std::printf("error: shape bitmap is too small\n");
        return -1;
    }
    // Only the width must divide evenly; rows left below the last full tile row are accepted. A
    // height of 100 with 3 tiles down gives tiles 33 high and one spare row.
    if (header.width != static_cast<uint32_t>(sheet.tile_width) * static_cast<uint32_t>(tiles_across)) {
        std::printf("error: illegal shape bitmap size\n");
        return -1;
    }
    return 0;
}

int read_mask_bitmap(const char* path, TileSheet& sheet, int tile_width, int tile_height, int tiles_across,
                     int tiles_down) {
    if (!grid_is_valid(tiles_across, tiles_down)) return -1;
    BitmapHeader header;
    // The file's own palette and pixels are needed only as the source of the conversion, so they
    // stay local.
    std::vector<uint8_t> palette;
    PageBuffer pixels;
    if (!load_bitmap(path, header, palette, pixels)) return -1;
    sheet.tile_width = static_cast<int32_t>(header.width / static_cast<uint32_t>(tiles_across));
    sheet.tile_height = static_cast<int32_t>(header.height / static_cast<uint32_t>(tiles_down));
    sheet.tiles_across = tiles_across;
    sheet.tiles_down = tiles_down;
    sheet.bit_count = 1;
    sheet.bytes_per_pixel = 1;
    sheet.palette.assign({0, 0, 0, 0, 255, 255, 255, 0});
    // Multiplied in 64 bits, so a large tile size and grid cannot overflow int and match by
    // accident.
    if (static_cast<int64_t>(header.width) != static_cast<int64_t>(tile_width) * tiles_across ||
        static_cast<int64_t>(header.height) != static_cast<int64_t>(tile_height) * tiles_down) {
        std::printf("error: illegal mask bitmap size\n");
        return -1;
    }
    // Pixels become 0 or 1 by nearest colour, whatever the file's index order: a grey of 127 turns
    // black, 128 white.
    if (convert_bit_count(header.width, header.height, header.bit_count, palette.empty() ? nullptr : palette.data(),
                          pixels.data(), 1, sheet.palette.data(), &sheet.pixels) < 0) {
        std::printf("error: convert bit count '%s'\n", path);
        return -1;
    }
    return 0;
}
