// The PC-98 tiles and renderer: the four-plane decoder on fuzzed tile files,
// the mask split from the decoded sheet, and render_disk_map on a fuzzed
// map block (tile codes of any value, 160 and above included) with those
// sheets.
//
// Input: one byte of options, then 4,608 bytes of map block (codes, then
// the 64 people-and-monster records), then the tile data, given to the
// three tile files in turn (each padded with zeros to its size).
#include <cstring>
#include <vector>

#include "catalogue.h"
#include "disk_map.h"
#include "disk_render.h"
#include "disk_tiles.h"
#include "fuzz_support.h"
#include "image/convert.h"

using namespace pc98;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const std::vector<uint8_t> block_bytes = input_block(data, size, 1, sizeof(DiskMapBlock));
    DiskMapBlock block;
    std::memcpy(&block, block_bytes.data(), sizeof block);

    TileSheet shape;
    shape.tile_width = disk_tile_size;
    shape.tile_height = disk_tile_size;
    shape.bit_count = 4;
    shape.bytes_per_pixel = 1;
    shape.pixels.assign(disk_sheet_width * disk_sheet_height, 0);
    shape.palette.resize(64);
    for (int i = 0; i < 16; ++i) put_le32(shape.palette.data() + 4 * i, pc98_palette[i]);
    size_t at = 1 + sizeof(DiskMapBlock);
    for (const TileFile& file : tile_files) {
        const std::vector<uint8_t> tiles = input_block(data, size, at, static_cast<size_t>(file.bytes));
        decode_tile_file(shape.pixels.data(), tiles.data(), file);
        at += static_cast<size_t>(file.bytes);
    }

    TileSheet mask;
    if ((options & 1) == 0) {
        mask.tile_width = disk_tile_size;
        mask.tile_height = disk_tile_size;
        mask.bit_count = 1;
        mask.bytes_per_pixel = 1;
        mask.palette = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::vector<uint8_t> split(64);
        for (int i = 0; i < 16; ++i) put_le32(split.data() + 4 * i, mask_split_palette[i]);
        if (convert_bit_count(disk_sheet_width, disk_sheet_height, 4, split.data(), shape.pixels.data(), 1,
                              mask.palette.data(), &mask.pixels) < 0)
            return 0;
    }

    MapImage image;
    if (size_map_image(image, shape) != 0) return 0;
    const MapEntry& entry = map_catalogue[(options >> 4) % map_catalogue.size()];
    const RenderOptions render_options{.time_doors = ((options >> 1) & 1) != 0,
                                       .no_npcs = ((options >> 2) & 1) != 0,
                                       .no_shores = ((options >> 3) & 1) != 0};
    render_disk_map(image, shape, mask, entry, block, render_options);
    return 0;
}
