#include "image/bitmap.h"
#include "image/tile_sheet.h"
#include "test_files.h"

namespace {

// Writes a bitmap of the given size whose pixel (x, y), counted from the
// top, is `pixel(x, y)` (one byte a pixel up to 8 bits, else the bytes of
// the bit count).
template <class Pixel>
std::string make_bitmap(const TempDir& dir, const std::string& name, uint32_t width, uint32_t height,
                        uint16_t bit_count, Pixel pixel, const uint8_t* palette = nullptr) {
    Bytes pixels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const Bytes value = pixel(x, y);
            pixels.insert(pixels.end(), value.begin(), value.end());
        }
    BitmapHeader h;
    create_bitmap_header(h, width, height, bit_count);
    const std::string path = dir.file(name);
    FilePtr file = open_file(path.c_str(), "wb");
    write_bitmap(file.get(), h, palette, pixels.data());
    return path;
}

// A sheet of 16 x 4 tiles of 16 x 10 pixels whose true-colour pixels say
// which tile they belong to and where in it: blue the tile number, green
// and red the column and row within the tile.
Bytes tile_and_place(uint32_t x, uint32_t y) {
    return {static_cast<uint8_t>(y / 10 * 16 + x / 16), static_cast<uint8_t>(x % 16), static_cast<uint8_t>(y % 10)};
}

// Indices that change with every step across and down.
Bytes index_of_place(uint32_t x, uint32_t y) { return {static_cast<uint8_t>(x + 7 * y)}; }
Bytes nibble_of_place(uint32_t x, uint32_t y) { return {static_cast<uint8_t>((x + 3 * y) % 16)}; }

// Every pixel `value`.
auto everywhere(Bytes value) {
    return [value](uint32_t, uint32_t) { return value; };
}

// The sheet's pixel (x, y) as the bytes the file held.
Bytes sheet_pixel(const TileSheet& sheet, uint32_t width, uint32_t x, uint32_t y) {
    const auto at = sheet.pixels.begin() + static_cast<std::ptrdiff_t>((size_t{y} * width + x) * sheet.bytes_per_pixel);
    return Bytes(at, at + sheet.bytes_per_pixel);
}

TEST(ReadShapeBitmap, KeepsEveryPixelInItsPlace) {
    TempDir dir;
    Bytes palette(1024);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 5 + 1);
    struct Case {
        const char* name;
        uint32_t width, height;
        uint16_t bit_count;
        Bytes (*pixel)(uint32_t, uint32_t);
        int across, down, tile_width, tile_height;
    };
    const Case cases[] = {
        {"tiles.bmp", 256, 40, 24, tile_and_place, 16, 4, 16, 10},
        {"tiles.bmp", 256, 40, 24, tile_and_place, 16, 10, 16, 4},
        {"indexed.bmp", 256, 40, 8, index_of_place, 16, 4, 16, 10},
        // Extra rows below the grid are loaded and never used.
        {"tall.bmp", 256, 41, 4, nibble_of_place, 16, 4, 16, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.across << " x " << c.down << " tiles");
        const std::string path = make_bitmap(dir, c.name, c.width, c.height, c.bit_count, c.pixel, palette.data());
        TileSheet sheet;
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(read_shape_bitmap(path.c_str(), sheet, c.across, c.down), 0); }), "");
        EXPECT_EQ(sheet.tile_width, c.tile_width);
        EXPECT_EQ(sheet.tile_height, c.tile_height);
        EXPECT_EQ(sheet.tiles_across, c.across);
        EXPECT_EQ(sheet.tiles_down, c.down);
        EXPECT_EQ(sheet.bit_count, c.bit_count);
        const int bytes_per_pixel = (c.bit_count + 7) / 8;
        EXPECT_EQ(sheet.bytes_per_pixel, bytes_per_pixel);
        // True colour stays true colour, without a palette.
        const size_t palette_size = c.bit_count <= 8 ? size_t{4} << c.bit_count : 0;
        EXPECT_EQ(sheet.palette, Bytes(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(palette_size)));
        ASSERT_EQ(sheet.pixels.size(), size_t{c.width} * c.height * static_cast<size_t>(bytes_per_pixel));
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(sheet_pixel(sheet, c.width, x, y), c.pixel(x, y)) << "pixel (" << x << ", " << y << ")";
    }
}

TEST(ReadShapeBitmap, Failures) {
    TempDir dir;
    const std::string narrow = make_bitmap(dir, "n.bmp", 255, 40, 8, everywhere({0}));
    const std::string tiny = make_bitmap(dir, "t.bmp", 15, 40, 8, everywhere({0}));
    const std::string missing = dir.file("missing.bmp");
    const std::string junk = dir.file("junk.bmp");
    write_whole_file(junk, Bytes(100, 'x'));
    struct Case {
        std::string path;
        int across, down;
        std::string printed;
    };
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

// Masks of 16 x 10 tiles of 2 x 2 pixels, lit in a pattern that differs
// from tile to tile and within each tile.
bool lit(uint32_t x, uint32_t y) { return (x * 3 + y * 5) % 7 < 3; }

Bytes lit_pattern(const TileSheet& mask) {
    Bytes expected;
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 32; ++x) expected.push_back(lit(x, y) ? 1 : 0);
    EXPECT_EQ(mask.pixels.size(), expected.size());
    return expected;
}

TEST(ReadMaskBitmap, NearestOfBlackAndWhite) {
    TempDir dir;
    // Grey 128 is nearer to white, 127 to black.
    const std::string grey = make_bitmap(dir, "a.bmp", 32, 20, 24, [](uint32_t x, uint32_t y) {
        return lit(x, y) ? Bytes{128, 128, 128} : Bytes{127, 127, 127};
    });
    TileSheet mask;
    EXPECT_EQ(read_mask_bitmap(grey.c_str(), mask, 2, 2, 16, 10), 0);
    EXPECT_EQ(Bytes(mask.pixels.begin(), mask.pixels.end()), lit_pattern(mask));
    EXPECT_EQ(mask.bit_count, 1);
    EXPECT_EQ(mask.bytes_per_pixel, 1);
    EXPECT_EQ(mask.tile_width, 2);
    EXPECT_EQ(mask.tile_height, 2);
    EXPECT_EQ(mask.tiles_across, 16);
    EXPECT_EQ(mask.tiles_down, 10);
    EXPECT_EQ(mask.palette, (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));

    // A 1-bit file whose palette is white, black: index 0 of the file is white.
    const uint8_t white_black[8] = {255, 255, 255, 0, 0, 0, 0, 0};
    const std::string swapped_file = make_bitmap(
        dir, "c.bmp", 32, 20, 1, [](uint32_t x, uint32_t y) { return Bytes{lit(x, y) ? uint8_t{0} : uint8_t{1}}; },
        white_black);
    TileSheet swapped;
    EXPECT_EQ(read_mask_bitmap(swapped_file.c_str(), swapped, 2, 2, 16, 10), 0);
    EXPECT_EQ(Bytes(swapped.pixels.begin(), swapped.pixels.end()), lit_pattern(swapped));
}

TEST(ReadMaskBitmap, MustMatchTheShapeTilesExactly) {
    TempDir dir;
    const std::string tall = make_bitmap(dir, "m.bmp", 32, 21, 1, everywhere({1}));
    TileSheet sheet;
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(read_mask_bitmap(tall.c_str(), sheet, 2, 2, 16, 10), -1); }),
              "error: illegal mask bitmap size\n");
    const std::string missing = dir.file("none.bmp");
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(read_mask_bitmap(missing.c_str(), sheet, 2, 2, 16, 10), -1); }),
              "error: open '" + missing + "'\n");
}

}  // namespace
