/*
 * Checks how shape and mask bitmaps are loaded as tile sheets, using small files written to a
 * temporary folder. make_bitmap fills a file with one pixel value, and the readers then divide it
 * by a grid given as tiles across and down. Shape sheets keep their colours and may have spare
 * rows at the bottom, while mask sheets are reduced to black and white and must fit the shape
 * tiles exactly. Failures are checked by return value and by the exact text printed.
 */
#include "bitmap.h"
#include "tile_sheet.h"
#include "test_files.h"

namespace {

// Writes a bitmap of the given size whose pixels are all `value`.
std::string make_bitmap(const TempDir& dir, const std::string& name, uint32_t width, uint32_t height,
                        uint16_t bit_count, const Bytes& pixel_value, const uint8_t* palette = nullptr) {
    // The value's length sets the bytes per pixel: three for 24-bit files, one for the indexed
    // depths, including 1 and 4 bits.
    Bytes pixels;
    for (uint32_t i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel_value.begin(), pixel_value.end());
    BitmapHeader h;
    create_bitmap_header(h, width, height, bit_count);
    const std::string path = dir.file(name);
    FilePtr file = open_file(path.c_str(), "wb");
    write_bitmap(file.get(), h, palette, pixels.data());
    return path;
}

TEST(ReadShapeBitmap, DividesTheBitmapIntoTheGrid) {
    TempDir dir;
    Bytes palette(1024);
    // Entries are four bytes in the order blue, green, red, unused, so this is the red of entry 7,
    // at offset 30.
    palette[4 * 7 + 2] = 200;
    const std::string path = make_bitmap(dir, "s.bmp", 256, 40, 8, {7}, palette.data());
    struct Case {
        int across, down, tile_width, tile_height;
    };
    // The same 256 x 40 file under two grids: 40 rows give tiles 10 high with 4 down, and 4 high
    // with 10 down.
    for (const Case c : {Case{16, 4, 16, 10}, Case{16, 10, 16, 4}}) {
        TileSheet sheet;
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(read_shape_bitmap(path.c_str(), sheet, c.across, c.down), 0); }), "");
        EXPECT_EQ(sheet.tile_width, c.tile_width);
        EXPECT_EQ(sheet.tile_height, c.tile_height);
        EXPECT_EQ(sheet.tiles_across, c.across);
        EXPECT_EQ(sheet.tiles_down, c.down);
        EXPECT_EQ(sheet.bit_count, 8);
        EXPECT_EQ(sheet.bytes_per_pixel, 1);
        EXPECT_EQ(sheet.palette, palette);
        EXPECT_EQ(Bytes(sheet.pixels.begin(), sheet.pixels.end()), Bytes(256 * 40, 7));
    }
    // Extra rows below the grid are loaded and never used.
    TileSheet tall;
    // 41 rows over 4 tiles give a height of 10 with one row left over.
    EXPECT_EQ(read_shape_bitmap(make_bitmap(dir, "t.bmp", 256, 41, 4, {1}).c_str(), tall, 16, 4), 0);
    EXPECT_EQ(tall.tile_height, 10);
    // True colour stays true colour, without a palette.
    TileSheet direct;
    EXPECT_EQ(read_shape_bitmap(make_bitmap(dir, "d.bmp", 32, 4, 24, {1, 2, 3}).c_str(), direct, 16, 4), 0);
    EXPECT_EQ(direct.bit_count, 24);
    EXPECT_EQ(direct.bytes_per_pixel, 3);
    EXPECT_TRUE(direct.palette.empty());
}

TEST(ReadShapeBitmap, Failures) {
    TempDir dir;
    // 255 does not divide evenly by 16 tiles across.
    const std::string narrow = make_bitmap(dir, "n.bmp", 255, 40, 8, {0});
    // 15 pixels over 16 tiles leave a width of 0; the message for this wins over the one for an
    // uneven width.
    const std::string tiny = make_bitmap(dir, "t.bmp", 15, 40, 8, {0});
    const std::string missing = dir.file("missing.bmp");
    const std::string junk = dir.file("junk.bmp");
    write_whole_file(junk, Bytes(100, 'x'));
    struct Case {
        std::string path;
        int across, down;
        std::string printed;
    };
    // The last row also has the uneven width of the first, yet reports the grid: the grid is
    // checked before the size, and a zero never becomes a divisor.
    const Case cases[] = {
        {narrow, 16, 4, "error: illegal shape bitmap size\n"},
        {tiny, 16, 4, "error: shape bitmap is too small\n"},
        {missing, 16, 4, "error: open '" + missing + "'\n"},
        {junk, 16, 4, "error: read_bitmap() - can't read bitmap header\nerror: read '" + junk + "'\n"},
        {narrow, 0, 4, "error: illegal tile grid 0 x 4\n"},
    };
    for (const Case& c : cases) {
        TileSheet sheet;
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(read_shape_bitmap(c.path.c_str(), sheet, c.across, c.down), -1); }),
                  c.printed);
    }
}

TEST(ReadMaskBitmap, NearestOfBlackAndWhite) {
    TempDir dir;
    TileSheet dark, light;
    // The grid is 2 x 2 tiles, each 2 x 10 as 32 / 16 and 20 / 2 would suggest only for its own
    // arguments, so the file has 32 x 20 = 640 pixels. A grey of 127 is nearer to 0 and 128 is
    // nearer to 255.
    EXPECT_EQ(read_mask_bitmap(make_bitmap(dir, "a.bmp", 32, 20, 24, {127, 127, 127}).c_str(), dark, 2, 2, 16, 10), 0);
    EXPECT_EQ(read_mask_bitmap(make_bitmap(dir, "b.bmp", 32, 20, 24, {128, 128, 128}).c_str(), light, 2, 2, 16, 10), 0);
    EXPECT_EQ(Bytes(dark.pixels.begin(), dark.pixels.end()), Bytes(640, 0));
    EXPECT_EQ(Bytes(light.pixels.begin(), light.pixels.end()), Bytes(640, 1));
    EXPECT_EQ(light.bit_count, 1);
    EXPECT_EQ(light.tile_width, 2);
    EXPECT_EQ(light.palette, (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));

    // A 1-bit file whose palette is white, black: index 0 of the file is white.
    const uint8_t white_black[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    TileSheet swapped;
    EXPECT_EQ(read_mask_bitmap(make_bitmap(dir, "c.bmp", 32, 20, 1, {0}, white_black).c_str(), swapped, 2, 2, 16, 10), 0);
    // The sheet uses its own order, 0 for black and 1 for white, so the file's index 0 comes out
    // as 1.
    EXPECT_EQ(Bytes(swapped.pixels.begin(), swapped.pixels.end()), Bytes(640, 1));
}

TEST(ReadMaskBitmap, MustMatchTheShapeTilesExactly) {
    TempDir dir;
    // One row more than the 20 that fit; a shape bitmap would be accepted with it.
    const std::string tall = make_bitmap(dir, "m.bmp", 32, 21, 1, {1});
    TileSheet sheet;
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(read_mask_bitmap(tall.c_str(), sheet, 2, 2, 16, 10), -1); }),
              "error: illegal mask bitmap size\n");
    const std::string missing = dir.file("none.bmp");
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(read_mask_bitmap(missing.c_str(), sheet, 2, 2, 16, 10), -1); }),
              "error: open '" + missing + "'\n");
}

}  // namespace
