// The bitmap reader through both tile-sheet loaders.
#include "fuzz_support.h"
#include "image/tile_sheet.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratch_path("bitmap.bmp");
    if (!write_scratch(path, data, size)) return 0;
    TileSheet shapes;
    if (read_shape_bitmap(path.c_str(), shapes, 16, 4) == 0) {
        // The sheet must hold what its fields promise.
        const size_t needed = static_cast<size_t>(shapes.tile_width) * 16 * shapes.tile_height * 4 *
                              static_cast<size_t>(shapes.bytes_per_pixel);
        if (shapes.pixels.size() < needed) __builtin_trap();
    }
    TileSheet mask;
    read_mask_bitmap(path.c_str(), mask, 2, 2, 16, 10);
    return 0;
}
