#include <array>
#include <string>

#include "exe_shapes.h"
#include "file.h"
#include "test_files.h"

using namespace pc;

namespace {

using Sheet = std::array<uint8_t, exe_sheet_bytes>;

// The value of sheet pixel (x, y), and the tile and in-tile position it belongs to.
int tile_at(int x, int y) { return (y / 16) * 16 + x / 16; }

TEST(DecodeTiles, CgaBytesGiveFourPixelsThroughTheColourTable) {
    std::array<uint8_t, cga_block_size> block{};
    block[2] = 0x1B;  // first row of tile 0: 00 01 10 11
    Sheet sheet{};
    decode_cga_tiles(sheet, block);
    EXPECT_EQ(sheet[0], 0);  // black
    EXPECT_EQ(sheet[1], 3);  // cyan
    EXPECT_EQ(sheet[2], 5);  // magenta
    EXPECT_EQ(sheet[3], 7);  // light grey
}

TEST(DecodeTiles, EgaBytesGiveTwoPixelsHighNibbleFirst) {
    std::array<uint8_t, ega_block_size> block{};
    block[0] = 0x4F;
    Sheet sheet{};
    decode_ega_tiles(sheet, block);
    EXPECT_EQ(sheet[0], 4);   // red
    EXPECT_EQ(sheet[1], 15);  // white
}

// Every byte of tile n in the block carries n, so every sheet pixel tells
// which tile it came from: the whole 16 x 4 arrangement is checked at once.
TEST(DecodeTiles, EgaTileNLandsInTileRowNDiv16AndColumnNMod16) {
    std::array<uint8_t, ega_block_size> block{};
    for (int n = 0; n < 64; ++n)
        for (int i = 0; i < ega_tile_bytes; ++i) {
            // Left pixel: n mod 16; right pixel: n / 16 + the row within the tile (0-15, kept to 4 bits).
            block[n * ega_tile_bytes + i] = static_cast<uint8_t>((n % 16) << 4 | ((n / 16 + i / 8) & 0x0F));
        }
    Sheet sheet{};
    decode_ega_tiles(sheet, block);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; x += 2) {
            const int n = tile_at(x, y);
            ASSERT_EQ(sheet[y * 256 + x], n % 16) << "x " << x << " y " << y;
            ASSERT_EQ(sheet[y * 256 + x + 1], (n / 16 + y % 16) & 0x0F) << "x " << x << " y " << y;
        }
    // Tile 17 is the second tile of the second row: rows 16-31, columns 16-31.
    EXPECT_EQ(tile_at(16, 16), 17);
    EXPECT_EQ(tile_at(31, 31), 17);
}

TEST(DecodeTiles, CgaTilesSkipTheirFirstTwoBytes) {
    std::array<uint8_t, cga_block_size> block{};
    for (int n = 0; n < 64; ++n)
        for (int i = 2; i < cga_tile_bytes; ++i) block[n * cga_tile_bytes + i] = static_cast<uint8_t>(n * 37 + i);
    Sheet plain{};
    decode_cga_tiles(plain, block);
    for (int n = 0; n < 64; ++n) {
        block[n * cga_tile_bytes] = 0xFF;
        block[n * cga_tile_bytes + 1] = 0xAA;
    }
    Sheet marked{};
    decode_cga_tiles(marked, block);
    EXPECT_EQ(plain, marked);
    // Tile 17's first row comes from bytes 2-5 of its 66.
    const uint8_t first = block[17 * cga_tile_bytes + 2];
    EXPECT_EQ(plain[16 * 256 + 16], cga_colors[first >> 6]);
    EXPECT_EQ(plain[16 * 256 + 17], cga_colors[(first >> 4) & 3]);
}

// An executable of `size` bytes whose tile block holds `fill`.
void write_executable(const std::string& path, std::size_t size, long offset, uint8_t fill) {
    Bytes bytes(size, 0);
    for (std::size_t i = static_cast<std::size_t>(offset); i < size; ++i) bytes[i] = fill;
    write_whole_file(path, bytes);
}

struct ExeCase {
    int cga;
    const char* name;
    long offset;
    std::size_t size;  // offset + block length is the least that works
    bool readable;
};

const ExeCase exe_cases[] = {
    {1, "ULTIMAII.EXE", 0x7C40, 36032, true},
    {1, "ULTIMAII.EXE", 0x7C40, 36031, false},
    {1, "ULTIMAII.EXE", 0x7C40, 100000, true},
    {0, "U2EGA.EXE", 0xA710, 50960, true},
    {0, "U2EGA.EXE", 0xA710, 50959, false},
    {0, "U2EGA.EXE", 0xA710, 0xA710, false},
};

TEST(ReadExeShapes, NeedsTheWholeBlockBehindTheOffset) {
    for (const ExeCase& c : exe_cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.size) + " bytes");
        TempDir game;
        write_executable(game.file(c.name), c.size, c.offset, 0xE4);  // CGA 3,2,1,0 / EGA 14,4
        TileSheet sheet;
        int result = 0;
        const std::string output = printed_by([&] { result = read_exe_shapes(GameFiles{game.path().c_str(), false, {}}, sheet, c.cga); });
        const std::string path = join_path(game.path().c_str(), c.name);
        if (!c.readable) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(output, "error: read '" + path + "'\n");
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(output, "");
        EXPECT_EQ(sheet.tile_width, 16);
        EXPECT_EQ(sheet.tile_height, 16);
        EXPECT_EQ(sheet.tiles_across, 0);
        EXPECT_EQ(sheet.tiles_down, 0);
        EXPECT_EQ(sheet.bit_count, 4);
        EXPECT_EQ(sheet.bytes_per_pixel, 1);
        ASSERT_EQ(sheet.pixels.size(), 16384u);
        EXPECT_EQ(sheet.palette, Bytes(pc_palette.begin(), pc_palette.end()));
        const Bytes expected_start = c.cga ? Bytes{7, 5, 3, 0} : Bytes{14, 4, 14, 4};
        EXPECT_EQ(Bytes(sheet.pixels.begin(), sheet.pixels.begin() + 4), expected_start);
        EXPECT_EQ(Bytes(sheet.pixels.end() - 4, sheet.pixels.end()), expected_start);
    }
}

TEST(ReadExeShapes, MissingExecutable) {
    TempDir game;
    for (int cga : {0, 1}) {
        TileSheet sheet;
        int result = 0;
        const std::string output = printed_by([&] { result = read_exe_shapes(GameFiles{game.path().c_str(), false, {}}, sheet, cga); });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output, "error: open '" + join_path(game.path().c_str(), cga ? "ULTIMAII.EXE" : "U2EGA.EXE") + "'\n");
    }
}

TEST(PcPalette, BrownIsTheOddOneOut) {
    // Entries are blue, green, red, 0; brown has green 0x55, not 0xAA.
    EXPECT_EQ(pc_palette[6 * 4 + 0], 0x00);
    EXPECT_EQ(pc_palette[6 * 4 + 1], 0x55);
    EXPECT_EQ(pc_palette[6 * 4 + 2], 0xAA);
    EXPECT_EQ(pc_palette[9 * 4 + 0], 0xFF);  // light blue
    EXPECT_EQ(pc_palette[9 * 4 + 2], 0x55);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pc_palette[i * 4 + 3], 0) << i;
}

}  // namespace
