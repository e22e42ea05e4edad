#include "disk_tiles.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/fresh_memory.h"
#include "disk/fat12.h"
#include "disk_forms.h"
#include "image/convert.h"

namespace pc98 {

namespace {

// Value each plane adds to a pixel, in the order the planes are stored.
constexpr uint8_t plane_values[4] = {8, 1, 2, 4};

std::vector<uint8_t> palette_bytes(const uint32_t* entries, int count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    for (int i = 0; i < count; ++i) put_le32(bytes.data() + 4 * i, entries[i]);
    return bytes;
}

int prepare_sheets(TileSheet& shape, TileSheet* mask, PageArena* arena) {
    shape.tile_width = disk_tile_size;
    shape.tile_height = disk_tile_size;
    shape.bit_count = 4;
    shape.bytes_per_pixel = 1;
    shape.palette = palette_bytes(pc98_palette, 16);
    bool made = shape.pixels.assign(disk_sheet_width * disk_sheet_height, 0, arena);  // made present at once
    if (mask != nullptr) {
        mask->tile_width = disk_tile_size;
        mask->tile_height = disk_tile_size;
        mask->bit_count = 1;
        mask->bytes_per_pixel = 1;
        mask->palette = palette_bytes(mask_palette, 2);
        made = made && mask->pixels.assign(disk_sheet_width * disk_sheet_height, 0, arena);
    }
    if (!made) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    return 0;
}

static_assert(std::endian::native == std::endian::little);
// The eight pixels of a plane byte, one byte each (the leftmost, bit 7,
// first in memory), 1 where the bit is set.
constexpr std::array<uint64_t, 256> spread_bits = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned bit = 0; bit < 8; ++bit)
            if (byte & (0x80u >> bit)) table[byte] |= uint64_t{1} << (8 * bit);
    return table;
}();

}  // namespace

void decode_tile_file(uint8_t* sheet_pixels, const uint8_t* data, const TileFile& file) {
    const int32_t plane_bytes = disk_tile_bytes / 4;
    for (int32_t k = 0; k < file.tile_count && k < 16 * 10; ++k) {
        const int32_t sheet_row = file.first_sheet_row + k / 16;
        if (sheet_row >= 10) break;
        const int32_t column = k % 16;
        const uint8_t* tile = data + static_cast<size_t>(k) * disk_tile_bytes;
        for (int plane = 0; plane < 4; ++plane) {
            const uint8_t* bits = tile + plane * plane_bytes;
            for (int32_t y = 0; y < disk_tile_size; ++y) {
                uint8_t* row = sheet_pixels + (static_cast<size_t>(sheet_row) * disk_tile_size + y) * disk_sheet_width +
                               column * disk_tile_size;
                for (int32_t b = 0; b < 4; ++b) {
                    // Eight pixels at once: each takes the plane's value (at
                    // most 8, so no byte carries into the next) where its bit is set.
                    uint64_t pixels;
                    std::memcpy(&pixels, row + b * 8, 8);
                    pixels |= spread_bits[bits[y * 4 + b]] * plane_values[plane];
                    std::memcpy(row + b * 8, &pixels, 8);
                }
            }
        }
    }
}

int read_disk_tiles(DiskSource& disk, TileSheet& shape, TileSheet* mask) {
    if (open_disk_source(disk) != 0) return -1;
    if (prepare_sheets(shape, mask, disk.arena) != 0) return -1;
    const fat12::DiskImage& image = disk.image;
    const char* disk_path = disk.path;
    for (const TileFile& file : tile_files) {
        // Cleared first: a file shorter than expected decodes as if padded
        // with zeros, so its missing tiles stay black and opaque.
        PageBuffer data;
        if (!data.resize(static_cast<size_t>(file.bytes), disk.arena)) {
            std::printf("error: memory exhausted!\n");
            return -1;
        }
        if (fat12::read_image_file(image, file.name, data.data(), file.bytes, 1) != 0) {
            std::printf("error: read disk image '%s/%s'\n", disk_path, file.name);
            return -1;
        }
        decode_tile_file(shape.pixels.data(), data.data(), file);
    }
    if (mask != nullptr) {
        const std::vector<uint8_t> split = palette_bytes(mask_split_palette, 16);
        if (convert_bit_count(disk_sheet_width, disk_sheet_height, 4, split.data(), shape.pixels.data(), 1,
                              mask->palette.data(), &mask->pixels) < 0) {
            std::printf("error: convert bit count\n");
            return -1;
        }
    }
    return 0;
}

}  // namespace pc98
