/*
 * Prepares a map image for drawing: its dimensions follow from the sheet's tile size, and its
 * pixel buffer is made anew for each map.
 */
#include <cstdio>

#include "image/image.h"

int size_map_image(MapImage& image, const TileSheet& sheet, PageArena* arena) {
    const uint64_t width = static_cast<uint64_t>(map_tiles_across) * static_cast<uint32_t>(sheet.tile_width);
    const uint64_t height = static_cast<uint64_t>(map_tiles_down) * static_cast<uint32_t>(sheet.tile_height);
    // Worked out in 64 bits so that the limit check below sees the size before it is narrowed.
    const uint64_t size = width * height * static_cast<uint32_t>(sheet.bytes_per_pixel);
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.bit_count = sheet.bit_count;
    // Points into the sheet's vector, so the sheet must outlive the image and keep its palette
    // unresized.
    image.palette = sheet.palette.empty() ? nullptr : sheet.palette.data();
    image.data_size = static_cast<uint32_t>(size);
    if (size > 0xFFFFFFFF) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    // Zero without being touched: a map drawn straight into its file's
    // rows never touches the pixels.
    image.pixels = PageBuffer();
    if (!image.pixels.resize(size, arena, Pages::untouched)) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    return 0;
}
