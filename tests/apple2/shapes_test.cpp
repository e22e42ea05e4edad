/*
 * Tests how Apple II tile shapes and map data become pixels and tables, first from bytes in memory
 * and then from disk images. The decoding tests hand a few screen bytes to decode_hires_tiles and
 * look at the dots that come out. The disk tests build a DOS 3.3 image from a sample disk, read it
 * back with read_disk_shapes or read_map_data, and check the result together with the printed
 * messages. The expected data come from the same make_ functions that fill the sample disks.
 */
#include <gtest/gtest.h>

#include "apple2_test_support.h"
#include "catalogue.h"
#include "map_data.h"
#include "shapes.h"

using namespace apple2;

namespace {

constexpr uint8_t M = hires_shift_marker;

// The low seven bits give two dots each, lowest bit first. A set high bit puts the marker in the
// first pixel and moves the dots one to the right, which cuts off the last. In 0xC0 only bit 6 is
// lit: its dots 12 and 13 move to 13 and 14, and pixel 13 alone is left.
TEST(DecodeHiresTiles, ScreenBytesBecomeDotPixels) {
    struct Case {
        uint8_t byte;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {0x01, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x81, {M, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x7F, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0xFF, {M, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0xC0, {M, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {0x2A, {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes shapes(hires_shape_size, 0);
        shapes[1] = c.byte;  // tile 0, line 0, second byte
        Bytes sheet(hires_sheet_width * hires_sheet_height, 0);
        decode_hires_tiles(sheet.data(), shapes.data());
        EXPECT_EQ(Bytes(sheet.begin() + 14, sheet.begin() + 28), c.pixels) << int(c.byte);
        // The tile's first byte is zero, so its 14 pixels must stay clear of the second byte's
        // marker and shift.
        EXPECT_TRUE(std::all_of(sheet.begin(), sheet.begin() + 14, [](uint8_t p) { return p == 0; }));
    }
}

TEST(DecodeHiresTiles, LinesGoToEveryOtherSheetLineOfTheirTile) {
    Bytes shapes(hires_shape_size, 0);
    shapes[(3 * 64 + 17) * 2] = 0x7F;      // tile 17, line 3, first byte
    // Tile 63 starts at (420, 96). Bit 6 of its second byte lights x = 420 + 14 + 12 = 446 and
    // 447, on y = 96 + 30.
    shapes[(15 * 64 + 63) * 2 + 1] = 0x40;  // tile 63, line 15, last dot
    Bytes sheet(hires_sheet_width * hires_sheet_height, 0);
    decode_hires_tiles(sheet.data(), shapes.data());
    auto pixel = [&](int x, int y) { return sheet[static_cast<size_t>(y * hires_sheet_width + x)]; };
    for (int x = 28; x < 42; ++x) EXPECT_EQ(pixel(x, 38), 1);
    EXPECT_EQ(pixel(27, 38), 0);
    EXPECT_EQ(pixel(42, 38), 0);
    EXPECT_EQ(pixel(447, 126), 1);
    EXPECT_EQ(pixel(446, 126), 1);
    // 14 dots and 2 dots: the total proves that the lines in between stay 0.
    EXPECT_EQ(std::count(sheet.begin(), sheet.end(), 1), 16);
}

class DiskShapesTest : public testing::Test {
protected:
    int read(const SampleDisk& sample) {
        write_whole_file(path, build_dos33_image(sample, SectorOrder::dos));
        int result = 0;
        // Each call replaces the image file and `messages`, so a test can read several disks in
        // turn.
        messages = printed_by([&] { result = read_disk_shapes(path.c_str(), SectorOrder::dos, sheet); });
        return result;
    }
    TempDir dir;
    std::string path = dir.file("master.dsk");
    TileSheet sheet;
    std::string messages;
};

TEST_F(DiskShapesTest, ReadsTheSheetFromThePlayerMasterDisk) {
    ASSERT_EQ(read(make_player_disk()), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(sheet.tile_width, 28);
    EXPECT_EQ(sheet.tile_height, 32);
    EXPECT_EQ(sheet.tiles_across, 0);
    EXPECT_EQ(sheet.bit_count, 4);
    EXPECT_EQ(sheet.bytes_per_pixel, 1);
    EXPECT_EQ(sheet.palette, hires_palette_entries());
    Bytes expected(hires_sheet_width * hires_sheet_height, 0);
    decode_hires_tiles(expected.data(), make_shape_data().data());
    EXPECT_EQ(Bytes(sheet.pixels.begin(), sheet.pixels.end()), expected);
}

TEST_F(DiskShapesTest, Failures) {
    SampleDisk without = make_player_disk();
    without.files.erase(without.files.begin() + file_index(without, "SHAPES"));
    EXPECT_EQ(read(without), -1);
    EXPECT_EQ(messages, "file not found 'SHAPES'\nerror: can't get file '" + path + "/SHAPES'\n");

    SampleDisk short_shapes = make_player_disk();
    // 48 bytes too few end the read, unlike the longer file below.
    short_shapes.files[static_cast<size_t>(file_index(short_shapes, "SHAPES"))] =
        make_binary_file("SHAPES", Bytes(2000, 0x7F));
    EXPECT_EQ(read(short_shapes), -1);
    EXPECT_EQ(messages, "file size mismatch 'SHAPES' 2000 != 2048\nerror: read file '" + path + "/SHAPES'\n");

    // A longer recorded length is only a warning.
    SampleDisk long_shapes = make_player_disk();
    long_shapes.files[static_cast<size_t>(file_index(long_shapes, "SHAPES"))] =
        make_binary_file("SHAPES", Bytes(2100, 0x7F));
    EXPECT_EQ(read(long_shapes), 0);
    EXPECT_EQ(messages, "file size mismatch 'SHAPES' 2100 != 2048\n");

    std::string missing = dir.file("none.dsk");
    TileSheet other;
    messages = printed_by([&] { EXPECT_EQ(read_disk_shapes(missing.c_str(), SectorOrder::dos, other), -1); });
    EXPECT_EQ(messages, "open error '" + missing + "'\nerror: read disk image '" + missing + "'\n");
}

TEST(MapData, EachEntryReadsItsOwnDisk) {
    TempDir dir;
    const std::string player = dir.file("p.dsk");
    const std::string galactic = dir.file("g.dsk");
    write_whole_file(player, build_dos33_image(make_player_disk(), SectorOrder::prodos));
    write_whole_file(galactic, build_dos33_image(make_galactic_disk(), SectorOrder::prodos));
    // Player disk first, galactic disk second: swapped paths would give the entries the wrong
    // maps.
    const char* const paths[2] = {player.c_str(), galactic.c_str()};
    std::vector<MapBlock> blocks(map_count);
    std::string messages = printed_by(
        [&] { EXPECT_EQ(read_map_data(paths, SectorOrder::prodos, map_catalogue, std::span<MapBlock, map_count>(blocks)), 0); });
    EXPECT_EQ(messages, "");
    for (int i = 0; i < map_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bytes(blocks[i].tile_codes, blocks[i].tile_codes + 4096), make_map_codes(i));
        const uint8_t* monsters = reinterpret_cast<const uint8_t*>(&blocks[i].monsters);
        EXPECT_EQ(Bytes(monsters, monsters + 256), make_monster_table(i));
    }
    // "MAP 10" is Pangea on one disk and Mercury on the other.
    EXPECT_NE(Bytes(blocks[2].tile_codes, blocks[2].tile_codes + 4096),
              Bytes(blocks[14].tile_codes, blocks[14].tile_codes + 4096));
}

}  // namespace
