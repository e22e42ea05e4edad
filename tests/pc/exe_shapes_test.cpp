#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "base/file.h"
#include "exe_shapes.h"
#include "test_files.h"

using namespace pc;

namespace {

using Sheet = std::array<uint8_t, exe_sheet_bytes>;

// One byte set in an otherwise empty tile block, and the sheet pixels it
// must become: `pixels` from (x, y) to the right, every other pixel 0. The
// places are worked out by hand from the block layouts (CGA tile n at
// 66 n, 2 unused bytes, rows of 4 bytes; EGA tile n at 128 n, rows of
// 8 bytes) and the sheet's 16 tiles a row.
struct PlacedByte {
    int offset;
    uint8_t value;
    int x, y;
    std::vector<uint8_t> pixels;  // empty: the byte is not drawn
};

void expect_placed(const Sheet& sheet, const PlacedByte& c) {
    Sheet expected{};
    const auto start = static_cast<std::size_t>(c.y * 256 + c.x);
    for (std::size_t i = 0; i < c.pixels.size(); ++i) expected[start + i] = c.pixels[i];
    for (int i = 0; i < exe_sheet_bytes; ++i)
        ASSERT_EQ(sheet[i], expected[i]) << "sheet pixel (" << i % 256 << ", " << i / 256 << ")";
}

TEST(DecodeTiles, CgaBytesLandInTheirTileRowAndColumn) {
    // 0x1B holds the values 0, 1, 2, 3 left to right: black, cyan, magenta,
    // light grey; 0x80 a lone magenta on the left.
    const std::vector<uint8_t> ramp = {0, 3, 5, 7};
    const std::vector<uint8_t> lone = {5, 0, 0, 0};
    const PlacedByte cases[] = {
        {0, 0xFF, 0, 0, {}},          // tile 0's unused bytes
        {1, 0xFF, 0, 0, {}},
        {2, 0x1B, 0, 0, ramp},        // tile 0, row 0, first byte
        {3, 0x80, 4, 0, lone},        // its second byte
        {5, 0x1B, 12, 0, ramp},       // its last byte
        {6, 0x80, 0, 1, lone},        // row 1
        {65, 0x1B, 12, 15, ramp},     // tile 0's last byte
        {66, 0xFF, 0, 0, {}},         // tile 1's unused bytes
        {67, 0xFF, 0, 0, {}},
        {68, 0x1B, 16, 0, ramp},      // tile 1
        {1055, 0x1B, 252, 15, ramp},  // tile 15's last byte
        {1058, 0x80, 0, 16, lone},    // tile 16: the second tile row
        {1137, 0x1B, 20, 19, ramp},   // tile 17, row 3, second byte
        {4223, 0x80, 252, 63, lone},  // tile 63's last byte
    };
    for (const PlacedByte& c : cases) {
        SCOPED_TRACE(testing::Message() << "block byte " << c.offset);
        std::array<uint8_t, cga_block_size> block{};
        block[static_cast<std::size_t>(c.offset)] = c.value;
        Sheet sheet{};
        decode_cga_tiles(sheet, block);
        expect_placed(sheet, c);
    }
}

TEST(DecodeTiles, EgaBytesLandInTheirTileRowAndColumn) {
    // 0x4F: red on the left, white on the right.
    const std::vector<uint8_t> pair = {4, 15};
    const PlacedByte cases[] = {
        {0, 0x4F, 0, 0, pair},        // tile 0, row 0, first byte
        {7, 0x4F, 14, 0, pair},       // its last byte
        {8, 0x4F, 0, 1, pair},        // row 1
        {127, 0x4F, 14, 15, pair},    // tile 0's last byte
        {128, 0x4F, 16, 0, pair},     // tile 1
        {2047, 0x4F, 254, 15, pair},  // tile 15's last byte
        {2048, 0x4F, 0, 16, pair},    // tile 16: the second tile row
        {2205, 0x4F, 26, 19, pair},   // tile 17, row 3, sixth byte
        {8191, 0x4F, 254, 63, pair},  // tile 63's last byte
    };
    for (const PlacedByte& c : cases) {
        SCOPED_TRACE(testing::Message() << "block byte " << c.offset);
        std::array<uint8_t, ega_block_size> block{};
        block[static_cast<std::size_t>(c.offset)] = c.value;
        Sheet sheet{};
        decode_ega_tiles(sheet, block);
        expect_placed(sheet, c);
    }
}

// An executable of `size` bytes whose every byte tells its offset apart
// from its neighbours', so that a block read from the wrong place decodes
// to other pixels.
Bytes executable_bytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 13 + 1);
    return bytes;
}

// The PC's 16 colours as red, green, blue.
const uint8_t pc_colours[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},  // brown: green 0x55
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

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
        const Bytes bytes = executable_bytes(c.size);
        write_whole_file(game.file(c.name), bytes);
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
        Bytes palette;
        for (const auto& rgb : pc_colours) palette.insert(palette.end(), {rgb[2], rgb[1], rgb[0], 0});
        EXPECT_EQ(sheet.palette, palette);
        // The decoders are checked above; here the block must come from its offset.
        Sheet expected{};
        const uint8_t* block = bytes.data() + c.offset;
        if (c.cga) {
            decode_cga_tiles(expected, std::span<const uint8_t, cga_block_size>(block, cga_block_size));
        } else {
            decode_ega_tiles(expected, std::span<const uint8_t, ega_block_size>(block, ega_block_size));
        }
        const auto wrong = std::mismatch(expected.begin(), expected.end(), sheet.pixels.begin()).first;
        EXPECT_EQ(wrong - expected.begin(), exe_sheet_bytes) << "the first wrong pixel's index";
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

}  // namespace
