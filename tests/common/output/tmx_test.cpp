/*
 * Checks the text escaping and the transparent colour of the TMX output. Tiles are copied from a
 * sheet into a tileset, with or without a mask, and `key_clear_pixels` then runs over the finished
 * image to give the clear pixels a colour that no opaque pixel uses. It has to come after the last
 * copy, because a tile added later could bring in the chosen colour.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/tmx.h"

namespace {

// XML 1.0 allows tab and line feed but not most other control characters, so the bell becomes a
// question mark. Bytes of a UTF-8 sequence pass through unchanged.
TEST(Tmx, XmlEscapes) {
    const struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"X Ozy's Palace", "X Ozy&apos;s Palace"},
        {"MAPX00[ 3] (12,40) 01:1 -> 20:0/01:0 Legends", "MAPX00[ 3] (12,40) 01:1 -&gt; 20:0/01:0 Legends"},
        {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
        {"tab\tline\nbell\x07", "tab\tline\nbell?"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_escape(c.text), c.escaped) << c.text;
}

// A 24-bit sheet of 64 tiles of 2 x 1 pixels: tile t's pixels are colour
// 0xFF00FF + t (the tileset's first choice of a transparent colour, and the
// colours above it) and black.
TileSheet magenta_sheet() {
    TileSheet sheet;
    sheet.tile_width = 2;
    sheet.tile_height = 1;
    sheet.bit_count = 24;
    sheet.bytes_per_pixel = 3;
    sheet.pixels.resize(16 * 2 * 4 * 3);
    for (int t = 0; t < 64; ++t) {
        const uint32_t color = 0xFF00FF + static_cast<uint32_t>(t);
        // Rows are 16 tiles of 2 pixels, 32 in all. Tile 17 starts at pixel 1 * 32 + 1 * 2 = 34,
        // byte 102; its second pixel stays black from the resize.
        uint8_t* p = sheet.pixels.data() + ((t / 16) * 32 + (t % 16) * 2) * 3;
        p[0] = static_cast<uint8_t>(color);
        p[1] = static_cast<uint8_t>(color >> 8);
        p[2] = static_cast<uint8_t>(color >> 16);
    }
    return sheet;
}

TEST(Tmx, ClearPixelsGetAColourNoOtherPixelHas) {
    const TileSheet sheet = magenta_sheet();
    TileSheet mask;
    mask.tile_width = 2;
    mask.tile_height = 1;
    mask.bytes_per_pixel = 1;
    mask.pixels.resize(16 * 2 * 4);
    for (int t = 0; t < 64; ++t) mask.pixels[static_cast<size_t>((t / 16) * 32 + (t % 16) * 2 + 1)] = 1;

    TmxTileset tileset;
    ASSERT_EQ(size_tileset(tileset, 2, 1, 128), 0);
    // The unmasked copies keep black and all 64 magenta shades in use as opaque colours, so none
    // of them can serve as the key.
    for (int t = 0; t < 64; ++t) {
        copy_tile(tileset, t, sheet, t);
        copy_tile(tileset, 64 + t, sheet, t, &mask);
    }
    key_clear_pixels(tileset);
    ASSERT_TRUE(tileset.keyed);
    const uint8_t* bgr = tileset.image.pixels.data();
    for (size_t i = 0; i < tileset.clear.size(); ++i) {
        const uint32_t color = uint32_t{bgr[3 * i + 2]} << 16 | uint32_t{bgr[3 * i + 1]} << 8 | bgr[3 * i];
        // Tested both ways: each clear pixel has the key colour, and no opaque pixel does.
        EXPECT_EQ(color == tileset.key, tileset.clear[i] == 1) << i;
    }
    // Every second pixel of the masked tiles, the black ones.
    EXPECT_EQ(std::count(tileset.clear.begin(), tileset.clear.end(), 1), 64);
    EXPECT_EQ(tileset_xml(tileset).find(" trans=\"") != std::string::npos, true);

    // Without a mask nothing is clear, so no key is set and even the first-choice colour must stay
    // as it was.
    TmxTileset opaque;
    ASSERT_EQ(make_sheet_tileset(sheet, opaque), 0);
    key_clear_pixels(opaque);
    EXPECT_FALSE(opaque.keyed);
    EXPECT_EQ(tileset_xml(opaque).find("trans"), std::string::npos);
    EXPECT_EQ(opaque.image.pixels[0], 0xFF);  // tile 0's first pixel, 0xFF00FF as blue, green, red
    EXPECT_EQ(opaque.image.pixels[1], 0x00);
    EXPECT_EQ(opaque.image.pixels[2], 0xFF);
}

}  // namespace
