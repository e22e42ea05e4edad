/*
 * Checks render_disk_map against tiles whose pixels say where they came from. The DiskRender tests
 * build a sheet, a mask and a map block in memory, render them into an image filled with 0xEE, and
 * read single cells back with cell() to compare them with what whole() or layers() predicts.
 * Renders within a test share one image and block, so a later put or add_npc affects what follows
 * and the order of statements matters. The last test predicts no cells: it draws random maps by
 * two routes and compares the bitmap files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "disk_render.h"
#include "output/map_output.h"
#include "test_files.h"

using namespace pc98;

namespace {

// A sheet of 3 x 2 pixel tiles whose pixel bytes name the tile and the
// pixel: byte 0 the tile, byte 1 16 * row + column, byte 2 0x5A. Overlay
// masks: people (44-99) are clear in pixel column 0, shores in pixel row 0.
constexpr int tw = 3, th = 2;

// Tiles lie 16 to a row, and a pixel row of the sheet crosses all 16 before the next one starts.
// Tile 17, row 1, column 2 is thus pixel (1 * 2 + 1) * 48 + 1 * 3 + 2 = 149, at byte 447 with 3
// bytes a pixel. The default 10 rows make 160 tiles.
TileSheet make_sheet(int bpp, int tile_rows = 10) {
    TileSheet sheet;
    sheet.tile_width = tw;
    sheet.tile_height = th;
    sheet.bytes_per_pixel = bpp;
    sheet.bit_count = bpp * 8;
    sheet.pixels.resize(static_cast<size_t>(16 * tw * tile_rows * th * bpp));
    for (int t = 0; t < 16 * tile_rows; ++t)
        for (int r = 0; r < th; ++r)
            for (int p = 0; p < tw; ++p) {
                uint8_t* px = &sheet.pixels[static_cast<size_t>((((t / 16) * th + r) * tw * 16 + (t % 16) * tw + p) * bpp)];
                const uint8_t bytes[3] = {static_cast<uint8_t>(t), static_cast<uint8_t>(16 * r + p), 0x5A};
                // With 1 byte a pixel just the tile number is copied. With 3, the 0x5A keeps the
                // first pixel of tile 0 from being all zero, which cell() would take for black.
                std::memcpy(px, bytes, static_cast<size_t>(bpp));
            }
    return sheet;
}

// Uses make_sheet's layout at one byte a pixel, where 1 lets the layer below show and 0 is opaque.
// Fewer tile rows leave the higher tiles without a shape: 3 rows cover tiles 0 to 47.
TileSheet make_mask(int tile_rows = 10) {
    TileSheet mask;
    mask.tile_width = tw;
    mask.tile_height = th;
    mask.bytes_per_pixel = 1;
    mask.bit_count = 1;
    mask.pixels.resize(static_cast<size_t>(16 * tw * tile_rows * th));
    for (int t = 0; t < 16 * tile_rows; ++t)
        for (int r = 0; r < th; ++r)
            for (int p = 0; p < tw; ++p) {
                const bool clear = (t >= 44 && t < 100 && p == 0) || (t >= 100 && t <= 114 && r == 0);
                mask.pixels[static_cast<size_t>(((t / 16) * th + r) * tw * 16 + (t % 16) * tw + p)] = clear;
            }
    return mask;
}

MapImage make_image(const TileSheet& sheet) {
    MapImage image;
    image.width = 64 * tw;
    image.height = 64 * th;
    image.bit_count = sheet.bit_count;
    // 0xEE marks a byte that has not been drawn: the sheet's tile numbers end at 159, its second
    // byte at 0x12, and the third is 0x5A.
    image.pixels.assign(static_cast<size_t>(image.width) * image.height * sheet.bytes_per_pixel, 0xEE);
    return image;
}

// The tile each pixel of cell (x, y) came from, or -1 for black; fails when a
// pixel is not the right pixel of its tile.
std::vector<int> cell(const MapImage& image, int bpp, int x, int y) {
    std::vector<int> tiles;
    for (int r = 0; r < th; ++r)
        for (int p = 0; p < tw; ++p) {
            const uint8_t* px = &image.pixels[static_cast<size_t>(((y * th + r) * image.width + x * tw + p) * bpp)];
            bool black = true;
            for (int k = 0; k < bpp; ++k) black = black && px[k] == 0;
            if (black && bpp > 1) {
                tiles.push_back(-1);
                continue;
            }
            if (bpp > 1) {
                EXPECT_EQ(px[1], 16 * r + p) << "cell " << x << "," << y;
                if (bpp > 2) {
                    EXPECT_EQ(px[2], 0x5A);
                }
            }
            tiles.push_back(px[0]);
        }
    return tiles;
}

// All six pixels of a cell from one tile.
std::vector<int> whole(int tile) { return std::vector<int>(tw * th, tile); }
// People over shores over ground, as the masks above let them show.
constexpr int none = -2;
// Takes the topmost layer that is opaque at each pixel: layers(50, 101, 144) gives 144, 50, 50 in
// the upper row and 101, 50, 50 in the lower. Where there is no shore, passing the ground twice
// gives the same result as `none`.
std::vector<int> layers(int npc, int shore, int ground) {
    std::vector<int> tiles;
    for (int r = 0; r < th; ++r)
        for (int p = 0; p < tw; ++p)
            tiles.push_back(npc != none && p != 0 ? npc : (shore != none && r != 0 ? shore : ground));
    return tiles;
}

DiskMapBlock empty_block(uint8_t code = 1) {
    DiskMapBlock block;
    std::memset(&block, 0, sizeof block);
    std::memset(block.tile_codes, code, sizeof block.tile_codes);
    return block;
}

void put(DiskMapBlock& block, int x, int y, uint8_t code) { block.tile_codes[y * 64 + x] = code; }

void add_npc(DiskMapBlock& block, int slot, int x, int y, uint8_t tile) {
    block.npc_table[slot].npc_x = static_cast<uint8_t>(x);
    block.npc_table[slot].npc_y = static_cast<uint8_t>(y);
    block.npc_table[slot].npc_tile = tile;
}

// The expectations below tie these indexes to terrain sets: terrain codes are offset by 0 on
// legends, by 128 on mercury and by 144 on mars and pluto. Reordering the catalogue would point
// the tests at the wrong maps.
const MapEntry& legends = map_catalogue[0];
const MapEntry& town = map_catalogue[1];
const MapEntry& mercury = map_catalogue[14];
const MapEntry& mars = map_catalogue[16];
const MapEntry& pluto = map_catalogue[25];

}  // namespace

// The parameter is the bytes per pixel. At 1, cell() compares tile numbers alone and cannot tell
// black from tile 0; at 3 it also checks the row and column within the tile.
class DiskRender : public testing::TestWithParam<int> {};

// Codes 0 to 12 move to the planet's own terrain tiles, so code 5 becomes 5, 133 or 149. Code 13
// is the first that stays its own tile on each map, so filling the block with it catches a shifted
// range that is one too wide.
TEST_P(DiskRender, TerrainSetsAndShores) {
    const int bpp = GetParam();
    const TileSheet sheet = make_sheet(bpp);
    const TileSheet mask = make_mask();
    const TileSheet no_mask;
    MapImage image = make_image(sheet);
    DiskMapBlock block = empty_block(13);
    put(block, 0, 0, 5);
    put(block, 1, 0, 12);
    put(block, 2, 0, 105);
    put(block, 3, 0, 0);
    put(block, 4, 0, 99);
    struct Case {
        const MapEntry* entry;
        int ground;  // tile of terrain code 0
    };
    for (const Case& c : {Case{&legends, 0}, Case{&mercury, 128}, Case{&mars, 144}}) {
        render_disk_map(image, sheet, mask, *c.entry, block, RenderOptions{});
        EXPECT_EQ(cell(image, bpp, 0, 0), whole(c.ground + 5)) << c.ground;
        EXPECT_EQ(cell(image, bpp, 1, 0), whole(c.ground + 12));
        // A shore cell has no terrain code of its own, so its clear row shows the tile of code 0,
        // not that of the cells around it.
        EXPECT_EQ(cell(image, bpp, 2, 0), layers(none, 105, c.ground)) << "shore over the planet's ground";
        EXPECT_EQ(cell(image, bpp, 3, 0), whole(c.ground));
        EXPECT_EQ(cell(image, bpp, 4, 0), whole(99));
        EXPECT_EQ(cell(image, bpp, 63, 63), whole(13));
        render_disk_map(image, sheet, mask, *c.entry, block, RenderOptions{.no_shores = true});
        EXPECT_EQ(cell(image, bpp, 2, 0), whole(c.ground)) << "no shores";
        render_disk_map(image, sheet, no_mask, *c.entry, block, RenderOptions{});
        EXPECT_EQ(cell(image, bpp, 2, 0), whole(105)) << "no mask: the shore covers the cell";
    }
}

TEST_P(DiskRender, PeopleOverShoresOverGround) {
    const int bpp = GetParam();
    const TileSheet sheet = make_sheet(bpp);
    const TileSheet mask = make_mask();
    MapImage image = make_image(sheet);
    DiskMapBlock block = empty_block(2);
    put(block, 10, 10, 101);
    add_npc(block, 0, 10, 10, 50);  // on the shore
    add_npc(block, 1, 20, 5, 0);    // an empty slot is ignored
    add_npc(block, 2, 20, 5, 60);   // first of two on one cell
    add_npc(block, 3, 20, 5, 61);
    // With 3-pixel tiles, column 64 starts at pixel 192, one past the row's end. In a linear
    // buffer that is the second pixel row of cell (0, 0), which is expected below to be plain
    // ground.
    add_npc(block, 4, 64, 0, 62);   // off the map
    add_npc(block, 63, 63, 63, 70); // the last slot counts too
    render_disk_map(image, sheet, mask, mars, block, RenderOptions{});
    EXPECT_EQ(cell(image, bpp, 10, 10), layers(50, 101, 144));
    EXPECT_EQ(cell(image, bpp, 20, 5), layers(60, 146, 146));
    EXPECT_EQ(cell(image, bpp, 63, 63), layers(70, 146, 146));
    EXPECT_EQ(cell(image, bpp, 0, 0), whole(146));
    render_disk_map(image, sheet, mask, mars, block, RenderOptions{.no_shores = true});
    EXPECT_EQ(cell(image, bpp, 10, 10), layers(50, 144, 144)) << "no shores: the person stands on the ground";
    render_disk_map(image, sheet, mask, mars, block, RenderOptions{.no_npcs = true});
    EXPECT_EQ(cell(image, bpp, 10, 10), layers(none, 101, 144)) << "no NPCs";
    EXPECT_EQ(cell(image, bpp, 20, 5), whole(146));
    render_disk_map(image, sheet, TileSheet{}, mars, block, RenderOptions{});
    EXPECT_EQ(cell(image, bpp, 10, 10), whole(50)) << "no mask: the person covers the cell";
    for (uint8_t byte : image.pixels) ASSERT_NE(byte, 0xEE);  // every pixel written
}

// One person on map byte 4 is enough to drop the others: once (61, 61) holds 4, the person at (9,
// 40) is gone too, though that cell still holds 1. The terrain is drawn as before, code 4 giving
// tile 148.
TEST_P(DiskRender, FixedPeopleStayAwayFromMapByteFour) {
    const int bpp = GetParam();
    const TileSheet sheet = make_sheet(bpp);
    const TileSheet mask = make_mask();
    MapImage image = make_image(sheet);
    DiskMapBlock block = empty_block(1);
    std::memcpy(block.npc_table, fixed_npc_records, sizeof fixed_npc_records);
    add_npc(block, 10, 30, 30, 0);  // empty slot on a byte 4: no effect
    put(block, 30, 30, 4);
    render_disk_map(image, sheet, mask, pluto, block, RenderOptions{});
    EXPECT_EQ(cell(image, bpp, 9, 40), layers(48, 145, 145));
    EXPECT_EQ(cell(image, bpp, 15, 47), layers(47, 145, 145));
    put(block, 61, 61, 4);
    render_disk_map(image, sheet, mask, pluto, block, RenderOptions{});
    EXPECT_EQ(cell(image, bpp, 9, 40), whole(145));
    EXPECT_EQ(cell(image, bpp, 61, 61), whole(148));
    // Only the fixed-record maps make that check.
    render_disk_map(image, sheet, mask, mars, block, RenderOptions{});
    EXPECT_EQ(cell(image, bpp, 61, 61), layers(48, 148, 148));
}

// A door, tile 43, takes the place of the ground and lies under the other layers. For the shore at
// (31, 56) this means that the clear row shows 43 where it would otherwise show the tile of code
// 0.
TEST_P(DiskRender, TimeDoorsOnEarthSurfacesOnly) {
    const int bpp = GetParam();
    const TileSheet sheet = make_sheet(bpp);
    const TileSheet mask = make_mask();
    MapImage image = make_image(sheet);
    DiskMapBlock block = empty_block(1);
    put(block, 31, 56, 104);           // a shore on a door
    add_npc(block, 0, 33, 56, 45);     // a person on a door
    render_disk_map(image, sheet, mask, legends, block, RenderOptions{.time_doors = true});
    EXPECT_EQ(cell(image, bpp, 29, 56), whole(43));
    EXPECT_EQ(cell(image, bpp, 31, 56), layers(none, 104, 43));
    EXPECT_EQ(cell(image, bpp, 33, 56), layers(45, 43, 43));
    EXPECT_EQ(cell(image, bpp, 35, 56), whole(43));
    EXPECT_EQ(cell(image, bpp, 34, 8), whole(1)) << "Pangea's door, not Legends'";
    render_disk_map(image, sheet, mask, legends, block, RenderOptions{});
    EXPECT_EQ(cell(image, bpp, 29, 56), whole(1));
    render_disk_map(image, sheet, mask, town, block, RenderOptions{.time_doors = true});
    EXPECT_EQ(cell(image, bpp, 29, 56), whole(1));
    MapEntry aftermath = map_catalogue[12];
    render_disk_map(image, sheet, mask, aftermath, block, RenderOptions{.time_doors = true});
    EXPECT_EQ(cell(image, bpp, 50, 34), whole(43));
}

// A missing tile has a different effect in each layer: missing ground turns black, a missing
// person leaves the ground visible, and a missing mask shape makes the person opaque. The sheet
// ends at tile 159 and the mask at 47, so person 90 covers its cell while person 45 keeps a clear
// column.
TEST_P(DiskRender, TilesBeyondTheSheet) {
    const int bpp = GetParam();
    const TileSheet sheet = make_sheet(bpp);
    const TileSheet mask = make_mask(3);  // a mask sheet shorter than the shapes
    MapImage image = make_image(sheet);
    DiskMapBlock block = empty_block(1);
    put(block, 0, 0, 160);
    put(block, 1, 0, 255);
    put(block, 2, 0, 159);
    add_npc(block, 0, 3, 0, 170);  // no such tile: left out
    add_npc(block, 1, 4, 0, 90);   // beyond the mask: opaque
    add_npc(block, 2, 5, 0, 45);   // within the mask
    render_disk_map(image, sheet, mask, legends, block, RenderOptions{});
    const std::vector<int> black = bpp > 1 ? whole(-1) : whole(0);
    EXPECT_EQ(cell(image, bpp, 0, 0), black);
    EXPECT_EQ(cell(image, bpp, 1, 0), black);
    EXPECT_EQ(cell(image, bpp, 2, 0), whole(159));
    EXPECT_EQ(cell(image, bpp, 3, 0), whole(1));
    EXPECT_EQ(cell(image, bpp, 4, 0), whole(90));
    EXPECT_EQ(cell(image, bpp, 5, 0), layers(45, 1, 1));

    // A sheet of two tile rows: tile 40 and the planets' terrain are missing.
    const TileSheet small = make_sheet(bpp, 2);
    put(block, 6, 0, 40);
    render_disk_map(image, small, TileSheet{}, mercury, block, RenderOptions{});
    EXPECT_EQ(cell(image, bpp, 6, 0), black);
    EXPECT_EQ(cell(image, bpp, 63, 63), black);  // terrain 1 + 128
    EXPECT_EQ(cell(image, bpp, 5, 0), whole(bpp > 1 ? -1 : 0)) << "person 45 not on the sheet, ground black";
    for (uint8_t byte : image.pixels) ASSERT_NE(byte, 0xEE);
}

INSTANTIATE_TEST_SUITE_P(BytesPerPixel, DiskRender, testing::Values(1, 3));

TEST(DiskRenderRows, StraightIntoTheFilesRowsWritesTheSameFile) {
    // A 4-bit map drawn straight into the bitmap's rows (every tile packed
    // once, cells with people or shores composed on their own) and drawn as
    // pixels give the same file: the planets' terrain, shores on and off,
    // people over shores, tiles beyond the sheet, a mask shorter than the
    // sheet or none, time doors.
    std::mt19937 random(11);
    TileSheet sheet;
    sheet.tile_width = 4;
    sheet.tile_height = 3;
    sheet.bytes_per_pixel = 1;
    sheet.bit_count = 4;
    sheet.pixels.resize(16 * 4 * 10 * 3);
    for (uint8_t& pixel : sheet.pixels) pixel = static_cast<uint8_t>(random() % 16);
    sheet.palette.resize(64, 0x40);
    TileSheet mask;
    mask.tile_width = sheet.tile_width;
    mask.tile_height = sheet.tile_height;
    mask.bytes_per_pixel = 1;
    mask.bit_count = 1;
    mask.pixels.resize(16 * 4 * 7 * 3);  // tiles 112 and up have none
    for (uint8_t& pixel : mask.pixels) pixel = static_cast<uint8_t>(random() % 2);
    DiskMapBlock block = empty_block(1);
    // On average a quarter of the cells get a shore from 100 to 114, a quarter any byte, so that
    // codes past tile 159 turn up, and the rest terrain from 0 to 12.
    for (uint8_t& code : block.tile_codes) {
        const unsigned kind = random() % 4;
        code = static_cast<uint8_t>(kind == 0 ? 100 + random() % 15 : kind == 1 ? random() % 256 : random() % 13);
    }
    // About a third of the people get tiles 160 to 249, which the sheet lacks, the others 44 to
    // 103. The order in which the arguments draw their random numbers is up to the compiler; the
    // comparison does not depend on it, because both files come from the same block.
    for (int slot = 0; slot < npc_record_count; ++slot)
        add_npc(block, slot, static_cast<int>(random() % 64), static_cast<int>(random() % 64),
                static_cast<uint8_t>(random() % 3 == 0 ? 160 + random() % 90 : 44 + random() % 60));
    const RenderOptions options[] = {RenderOptions{}, RenderOptions{.no_shores = true},
                                     RenderOptions{.time_doors = true, .no_npcs = true}};
    for (const MapEntry* entry : {&legends, &mercury, &pluto}) {
        for (const RenderOptions& option : options) {
            // Both items are cast to one pointer type because the braced list needs a single
            // element type. The null one stands for an empty mask sheet.
            for (const TileSheet* overlay_mask : {static_cast<const TileSheet*>(&mask), static_cast<const TileSheet*>(nullptr)}) {
                SCOPED_TRACE(testing::Message() << entry->title << " " << option.no_shores << option.time_doors
                                                << " mask " << (overlay_mask != nullptr));
                TempDir dir;
                Bytes files[2];
                for (bool stored : {false, true}) {
                    MapImage image;
                    ASSERT_EQ(size_map_image(image, sheet), 0);
                    DiskRenderScratch scratch;
                    const TileSheet no_mask;
                    const MapRows rows =
                        render_disk_map(image, sheet, overlay_mask ? *overlay_mask : no_mask, *entry, block, option,
                                        stored ? DrawTarget::bitmap_file : DrawTarget::pixels, scratch);
                    const std::string path = dir.file(stored ? "rows.bmp" : "pixels.bmp");
                    if (stored) {
                        // Without this check, a renderer that fell back to drawing pixels could be
                        // compared with itself.
                        ASSERT_TRUE(std::holds_alternative<FileRows>(rows));
                        ASSERT_EQ(write_bitmap_file(path.c_str(), image, std::get<FileRows>(rows), 0), 0);
                    } else {
                        ASSERT_TRUE(std::holds_alternative<DrawnPixels>(rows));
                        ASSERT_EQ(write_bitmap_file(path.c_str(), image, 0), 0);
                    }
                    files[stored] = read_whole_file(path);
                }
                // Two empty files would compare equal too.
                EXPECT_FALSE(files[0].empty());
                EXPECT_TRUE(files[1] == files[0]);
            }
        }
    }
}
