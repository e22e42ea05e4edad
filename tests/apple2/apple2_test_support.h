// Helpers for tolbern's tests: disk images patched sector by sector (the
// folders, files and captured output come from test_files.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "apple2_sample.h"
#include "dos33.h"
#include "image/image.h"
#include "program_under_test.h"
#include "test_files.h"

using namespace apple2;

// Logical sector (track, sector) of an image in DOS 3.3 order.
inline uint8_t* logical_sector(Bytes& image, int track, int sector) {
    return image.data() + (static_cast<size_t>(track) * 16 + sector) * 256;
}

// The same image in ProDOS order.
inline Bytes to_prodos_order(const Bytes& image) {
    Bytes reordered(image.size());
    for (size_t track = 0; track < image.size() / 4096; ++track) {
        for (int sector = 0; sector < 16; ++sector) {
            std::copy_n(image.begin() + static_cast<std::ptrdiff_t>((track * 16 + sector) * 256), 256,
                        reordered.begin() + static_cast<std::ptrdiff_t>((track * 16 + dos33_prodos_order[sector]) * 256));
        }
    }
    return reordered;
}

// The catalog entry bytes of the `index`th file of a disk built by
// build_dos33_image (seven entries a catalog sector, from 17/15 down).
inline uint8_t* catalog_entry(Bytes& image, int index) {
    return logical_sector(image, 17, 15 - index / 7) + 11 + 35 * (index % 7);
}

// Index of the file called `name` in `disk`, or -1.
inline int file_index(const SampleDisk& disk, const std::string& name) {
    for (size_t i = 0; i < disk.files.size(); ++i) {
        if (disk.files[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// The 16 hi-res colours as red, green, blue: black, magenta, dark blue,
// purple, dark green, grey, medium blue, light blue, brown, orange, grey,
// pink, green, yellow, aqua, white. Bit k of an index is a lit dot at a
// position x with x mod 4 = k, so 5 and 10 are the same grey.
inline constexpr uint8_t hires_colours[16][3] = {
    {0, 0, 0},       {157, 7, 52},    {48, 29, 226},   {178, 59, 231},
    {0, 107, 61},    {114, 114, 114}, {37, 130, 237},  {162, 143, 255},
    {66, 85, 0},     {191, 99, 0},    {114, 114, 114}, {255, 122, 167},
    {50, 170, 0},    {181, 200, 2},   {72, 222, 176},  {229, 229, 229},
};

// The same as the palette entries of a bitmap file: blue, green, red, 0.
inline Bytes hires_palette_entries() {
    Bytes entries;
    for (const auto& rgb : hires_colours) entries.insert(entries.end(), {rgb[2], rgb[1], rgb[0], 0});
    return entries;
}

// MAME's floptool, when it is installed.
inline bool have_floptool() { return e2e::have_program("floptool"); }

// `floptool flopconvert FROM TO IN OUT`; true when it succeeded.
inline bool floptool_convert(const char* from, const char* to, const std::string& in, const std::string& out) {
    return e2e::tool_succeeds("floptool", {"flopconvert", from, to, in, out});
}

// A map whose colour step draws its lines from the tiles: a sheet of 64
// random dot tiles of w x h (lit, dark and shift markers, one byte a
// pixel, 4 bits with a palette), and an image sized for it whose tile grid
// is random too.
struct TiledMap {
    TileSheet sheet;
    MapImage image;
};

// A map of random cells, of `codes` different tiles at most.
inline void make_tiled_map(TiledMap& map, int w, int h, uint32_t seed, int codes = 64) {
    std::mt19937 random(seed);
    TileSheet& sheet = map.sheet;
    sheet.tile_width = w;
    sheet.tile_height = h;
    sheet.bit_count = 4;
    sheet.bytes_per_pixel = 1;
    sheet.pixels.resize(static_cast<size_t>(16 * w) * 4 * h);
    for (size_t i = 0; i < sheet.pixels.size(); ++i)
        sheet.pixels[i] = random() % 7 == 0 ? 0xFF : static_cast<uint8_t>(random() % 2);
    sheet.palette.resize(64);
    for (size_t i = 0; i < sheet.palette.size(); ++i) sheet.palette[i] = static_cast<uint8_t>(i * 3);
    ASSERT_EQ(size_map_image(map.image, sheet), 0);
    for (auto& row : map.image.tile_grid)
        for (uint8_t& tile : row) tile = static_cast<uint8_t>(random() % static_cast<uint32_t>(codes));
    // Runs of equal rows of cells, as maps have them, whose rows a writer
    // may copy rather than make again: some short, some long enough to
    // cross from one band of the writer's rows into the next.
    for (auto [first, end] : {std::pair{18, 24}, std::pair{47, 52}, std::pair{62, 64}})
        for (int row = first; row < end; ++row) std::copy_n(map.image.tile_grid[first - 1], 64, map.image.tile_grid[row]);
    // and rows that differ from the one above in their first or last cell only
    for (auto [row, cell] : {std::pair{30, 0}, std::pair{35, 63}}) {
        std::copy_n(map.image.tile_grid[row - 1], 64, map.image.tile_grid[row]);
        map.image.tile_grid[row][cell] = static_cast<uint8_t>((map.image.tile_grid[row][cell] + 1) % codes);
    }
}
