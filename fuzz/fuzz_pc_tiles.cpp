// The IBM PC tiles and renderer: the CGA and EGA decoders on fuzzed tile
// blocks, or a sheet read from a fuzzed shape bitmap (any bit count the
// reader takes), and render_map with a fuzzed map block on that sheet.
//
// Input: one byte of options (bits 0-1: 0 CGA, 1 EGA, 2 or 3 a shape
// bitmap; bit 2 time doors, bit 3 no NPCs, bit 4 no MON files, bit 5 ignore
// differences; bits 6-7 the catalogue entry's era), 4,352 bytes of map
// block (tile codes, then the monster table), then the tile block (padded
// with zeros) or the whole bitmap file.
#include <cstring>
#include <span>
#include <vector>

#include "catalogue.h"
#include "exe_shapes.h"
#include "fuzz_support.h"
#include "image/tile_sheet.h"
#include "render/render.h"

using namespace pc;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    MapBlock block;
    const std::vector<uint8_t> block_bytes = input_block(data, size, 1, sizeof block);
    std::memcpy(&block, block_bytes.data(), sizeof block);
    const size_t rest = 1 + sizeof block;

    TileSheet sheet;
    const int source = options & 3;
    if (source < 2) {
        sheet.tile_width = exe_tile_size;
        sheet.tile_height = exe_tile_size;
        sheet.bit_count = 4;
        sheet.bytes_per_pixel = 1;
        sheet.pixels.assign(exe_sheet_bytes, 0);
        sheet.palette.assign(pc_palette.begin(), pc_palette.end());
        const std::span<uint8_t, exe_sheet_bytes> pixels(sheet.pixels.data(), exe_sheet_bytes);
        if (source == 0) {
            const std::vector<uint8_t> tiles = input_block(data, size, rest, cga_block_size);
            decode_cga_tiles(pixels, std::span<const uint8_t, cga_block_size>(tiles.data(), cga_block_size));
        } else {
            const std::vector<uint8_t> tiles = input_block(data, size, rest, ega_block_size);
            decode_ega_tiles(pixels, std::span<const uint8_t, ega_block_size>(tiles.data(), ega_block_size));
        }
    } else {
        const std::string path = scratch_path("shapes.bmp");
        if (size <= rest || !write_scratch(path, data + rest, size - rest)) return 0;
        if (read_shape_bitmap(path.c_str(), sheet, 16, 4) != 0) return 0;
        // Keep the renders small: a map is 64 tiles each way.
        if (static_cast<int64_t>(sheet.tile_width) * sheet.tile_height > 64 * 64) return 0;
    }

    MapImage image;
    if (size_map_image(image, sheet) != 0) return 0;
    MapEntry entry = map_catalogue[0];
    entry.era = (options >> 6) - 1;  // -1 (no doors) to 2
    entry.trust_map = (options >> 5) & 1;
    const RenderOptions render_options{.time_doors = ((options >> 2) & 1) != 0,
                                       .no_npcs = ((options >> 3) & 1) != 0,
                                       .no_mon_files = ((options >> 4) & 1) != 0,
                                       .ignore_diff = ((options >> 5) & 1) != 0};
    render_map(image, sheet, entry, block, render_options);
    return 0;
}
