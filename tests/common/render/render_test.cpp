#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "base/fresh_memory.h"
#include "output/map_output.h"
#include "render/render.h"
#include "test_files.h"

namespace {

// A sheet of 64 tiles of 2 x 2 pixels whose every pixel is its tile index, so
// the image shows which tile each cell drew.
TileSheet index_sheet() {
    TileSheet sheet;
    sheet.tile_width = 2;
    sheet.tile_height = 2;
    sheet.bit_count = 8;
    sheet.bytes_per_pixel = 1;
    sheet.pixels.resize(32 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) sheet.pixels[y * 32 + x] = static_cast<uint8_t>((y / 2) * 16 + x / 2);
    return sheet;
}

struct Fixture {
    TileSheet sheet = index_sheet();
    MapImage image;
    MapBlock block{};
    Fixture() {
        size_map_image(image, sheet);
        for (int i = 0; i < 4096; ++i) block.tile_codes[i] = 4 * 1;  // tile 1 everywhere
    }
    void place(int slot, int x, int y, int monster, int under) {
        block.monsters.monster_x[slot] = static_cast<uint8_t>(x);
        block.monsters.monster_y[slot] = static_cast<uint8_t>(y);
        block.monsters.monster_tile[slot] = static_cast<uint8_t>(monster);
        block.monsters.under_tile[slot] = static_cast<uint8_t>(under);
    }
    // The tile drawn at cell (x, y), checked on all four of its pixels.
    int tile_at(int x, int y) const {
        const uint8_t* p = image.pixels.data() + (2 * y) * image.width + 2 * x;
        EXPECT_TRUE(p[0] == p[1] && p[0] == p[image.width] && p[0] == p[image.width + 1]);
        return p[0];
    }
    std::string render(const RenderEntry& entry, int time_doors, int no_npcs, int no_mon_files, int ignore_diff) {
        const RenderOptions options{.time_doors = time_doors != 0,
                                    .no_npcs = no_npcs != 0,
                                    .no_mon_files = no_mon_files != 0,
                                    .ignore_diff = ignore_diff != 0};
        return printed_by([&] { render_map(image, sheet, entry, block, options); });
    }
};

const RenderEntry town{-1, 0, "MAPX11", "Pangea Baradin's Town"};
const RenderEntry village{-1, 1, "MAPG41", "Jupiter Village"};

TEST(RenderMap, DrawsEveryCellFromTheUpperSixBits) {
    Fixture f;
    for (int i = 0; i < 4096; ++i) f.block.tile_codes[i] = static_cast<uint8_t>(i % 256);
    std::fill(f.image.pixels.begin(), f.image.pixels.end(), 0xEE);
    EXPECT_EQ(f.render(town, 0, 0, 0, 0), "");
    EXPECT_EQ(f.image.width, 128u);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(f.tile_at(i % 64, i / 64), (i % 256) / 4) << i;
}

TEST(RenderMap, MonsterSlots) {
    struct Case {
        const char* what;
        const RenderEntry* entry;
        int no_npcs, no_mon_files, ignore_diff;
        int expected_tile;
        bool line;
    };
    // Slot 3 stands at (10, 20) with monster code 0x41 (tile 16) over ground
    // 0x08 (tile 2); the map shows tile 1 there, so the two disagree.
    const Case cases[] = {
        {"monster drawn", &town, 0, 0, 0, 16, true},
        {"ground drawn with no NPCs", &town, 1, 0, 0, 2, true},
        {"ignore-diff changes nothing on a town", &town, 0, 0, 1, 16, true},
        {"trusted map keeps its tile", &village, 0, 0, 0, 1, true},
        {"trusted map keeps its tile, no NPCs", &village, 1, 0, 0, 1, true},
        {"ignore-diff overrules trust", &village, 0, 0, 1, 16, true},
        {"no mon files", &town, 1, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.place(3, 10, 20, 0x41, 0x08);
        const std::string out = f.render(*c.entry, 0, c.no_npcs, c.no_mon_files, c.ignore_diff);
        EXPECT_EQ(f.tile_at(10, 20), c.expected_tile);
        EXPECT_EQ(f.tile_at(11, 20), 1);
        const std::string line = std::string(c.entry->map_file) + "[ 3] (10,20) 01:0 -> 10:1/02:0 " + c.entry->title + "\n";
        EXPECT_EQ(out, c.line ? line : "");
    }
}

TEST(RenderMap, AgreeingEmptyAndSecondSlots) {
    Fixture f;
    f.block.tile_codes[64 * 5 + 7] = 0x0D;  // tile 3, low bits 1
    f.place(0, 7, 5, 0x0D, 0x0C);           // agrees: no line
    f.place(1, 9, 9, 0, 0x30);              // empty slot
    f.place(2, 70, 5, 0x20, 0);             // off the map
    EXPECT_EQ(f.render(town, 0, 0, 0, 0), "");
    EXPECT_EQ(f.tile_at(7, 5), 3);
    EXPECT_EQ(f.render(town, 0, 1, 0, 0), "");
    EXPECT_EQ(f.tile_at(7, 5), 3);  // under tile 0x0C is tile 3 too
    EXPECT_EQ(f.tile_at(9, 9), 1);

    // On the trusted map a disagreeing first slot prints and passes; the
    // agreeing second one is taken.
    Fixture g;
    g.place(0, 4, 4, 0x80, 0);
    g.place(1, 4, 4, 0x04, 0x10);
    EXPECT_EQ(g.render(village, 0, 1, 0, 0), "MAPG41[ 0] ( 4, 4) 01:0 -> 20:0/00:0 Jupiter Village\n");
    EXPECT_EQ(g.tile_at(4, 4), 4);
    // Elsewhere the first slot decides and the second is never reached.
    EXPECT_EQ(g.render(town, 0, 0, 0, 0), "MAPX11[ 0] ( 4, 4) 01:0 -> 20:0/00:0 Pangea Baradin's Town\n");
    EXPECT_EQ(g.tile_at(4, 4), 0x20);
}

TEST(RenderMap, TimeDoors) {
    for (int era = 0; era < 5; ++era) {
        Fixture f;
        const TimeDoor first = time_door_table[era][0];
        f.place(0, first.x, first.y, 0x44, 0x04);  // a monster on a door
        const RenderEntry surface{era, 0, "MAP", "T"};
        f.render(surface, 1, 0, 0, 0);
        int doors = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) doors += f.tile_at(x, y) == time_door_tile;
        EXPECT_EQ(doors, 4) << era;
        for (const TimeDoor& d : time_door_table[era]) EXPECT_EQ(f.tile_at(d.x, d.y), time_door_tile);
        f.render(surface, 0, 0, 0, 0);
        EXPECT_EQ(f.tile_at(first.x, first.y), 0x11);
    }
    Fixture f;
    f.render(town, 1, 0, 0, 0);
    EXPECT_EQ(f.tile_at(29, 56), 1);
}

TEST(RenderMap, LayersOverOneAnotherShowTheChosenTiles) {
    // Tiled's layers: the people layer over the ground must show the tiles
    // choose_map_tiles chose, with the same lines, and a drawn person must
    // stand on its slot's ground, under every combination of options.
    const RenderEntry surface{0, 0, "MAPX00", "Legends"};
    const TimeDoor door = time_door_table[0][2];
    for (const RenderEntry* entry : {&town, &village, &surface}) {
        for (int bits = 0; bits < 16; ++bits) {
            SCOPED_TRACE(std::string(entry->title) + " options " + std::to_string(bits));
            const RenderOptions options{.time_doors = (bits & 1) != 0,
                                        .no_npcs = (bits & 2) != 0,
                                        .no_mon_files = (bits & 4) != 0,
                                        .ignore_diff = (bits & 8) != 0};
            Fixture f;
            f.block.tile_codes[64 * 5 + 7] = 0x0D;
            f.place(0, 7, 5, 0x0D, 0x0C);           // agrees with the map
            f.place(1, 10, 20, 0x41, 0x08);         // disagrees
            f.place(2, 4, 4, 0x80, 0x14);           // two on one cell, the first disagreeing
            f.place(3, 4, 4, 0x04, 0x10);
            f.place(4, door.x, door.y, 0x44, 0x18);  // on a time door
            f.place(5, 70, 5, 0x20, 0);             // off the map
            const std::string tiles = printed_by([&] { choose_map_tiles(f.image, *entry, f.block, options); });
            MapLayers layers;
            std::vector<MapDifference> differences;
            const std::string layered =
                printed_by([&] { choose_map_layers(layers, *entry, f.block, options, &differences); });
            EXPECT_EQ(layered, tiles);
            EXPECT_EQ(differences.size(), static_cast<size_t>(std::count(tiles.begin(), tiles.end(), '\n')));
            EXPECT_FALSE(layers.has_shores);
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    ASSERT_EQ(layers.shores[y][x], MapLayers::none);
                    const uint16_t shown = layers.people[y][x] != MapLayers::none ? layers.people[y][x]
                                                                                   : layers.ground[y][x];
                    ASSERT_EQ(shown, f.image.tile_grid[y][x]) << x << "," << y;
                    if (options.no_npcs) {
                        ASSERT_EQ(layers.people[y][x], MapLayers::none);
                    }
                }
            }
            if (!options.no_npcs && !options.no_mon_files) {
                EXPECT_EQ(layers.people[20][10] != MapLayers::none, entry != &village || options.ignore_diff);
                if (layers.people[20][10] != MapLayers::none) {
                    EXPECT_EQ(layers.ground[20][10], 2);
                }
                EXPECT_EQ(layers.ground[5][7], 3);
            }
        }
    }
}

TEST(RenderMap, SixteenPixelTilesMakeA1024Image) {
    TileSheet sheet;
    sheet.tile_width = sheet.tile_height = 16;
    sheet.bit_count = 4;
    sheet.bytes_per_pixel = 1;
    sheet.pixels.assign(256 * 64, 0);
    sheet.pixels[16 * 256] = 9;  // top-left pixel of tile 16
    MapImage image;
    ASSERT_EQ(size_map_image(image, sheet), 0);
    EXPECT_EQ(image.width, 1024u);
    EXPECT_EQ(image.data_size, 1048576u);
    MapBlock block{};
    block.tile_codes[0] = 0x41;
    render_map(image, sheet, town, block, RenderOptions{.no_mon_files = true});
    EXPECT_EQ(image.pixels[0], 9);
}

}  // namespace

namespace {

// A 4-bit sheet of 64 tiles `width` x 3 pixels of varied colours.
TileSheet four_bit_sheet(int width) {
    TileSheet sheet;
    sheet.tile_width = width;
    sheet.tile_height = 3;
    sheet.bit_count = 4;
    sheet.bytes_per_pixel = 1;
    sheet.palette.assign(16 * 4, 0);
    sheet.pixels.resize(static_cast<size_t>(16 * width * 4 * 3));
    for (size_t i = 0; i < sheet.pixels.size(); ++i) sheet.pixels[i] = static_cast<uint8_t>((i * 7 + i / 13) % 16);
    return sheet;
}

}  // namespace

TEST(RenderMap, FourBitMapsDrawnAsTheFilesRowsWriteTheSameFile) {
    // Even tile widths are drawn straight into the bitmap's packed rows (6
    // pixels: three bytes a tile row), an odd width falls back to pixels;
    // either way the file is the one written from the pixels, monster and
    // bottom-up row order included.
    for (int width : {16, 6, 5}) {
        SCOPED_TRACE(width);
        const TileSheet sheet = four_bit_sheet(width);
        MapBlock block{};
        for (int i = 0; i < 4096; ++i) block.tile_codes[i] = static_cast<uint8_t>((i * 37) % 256);
        block.monsters.monster_x[0] = 3;
        block.monsters.monster_y[0] = 60;
        block.monsters.monster_tile[0] = 4 * 9;
        TempDir dir;
        Bytes files[2];
        for (bool stored : {false, true}) {
            MapImage image;
            ASSERT_EQ(size_map_image(image, sheet), 0);
            MapRows rows;
            printed_by([&] {
                rows = render_map(image, sheet, town, block, RenderOptions{}, nullptr,
                                  stored ? DrawTarget::bitmap_file : DrawTarget::pixels);
            });
            ASSERT_EQ(std::holds_alternative<FileRows>(rows), stored && width % 2 == 0);
            const std::string path = (dir.path() / (stored ? "stored.bmp" : "pixels.bmp")).string();
            if (const FileRows* file_rows = std::get_if<FileRows>(&rows)) {
                ASSERT_EQ(write_bitmap_file(path.c_str(), image, *file_rows, 0), 0);
            } else {
                ASSERT_TRUE(std::holds_alternative<DrawnPixels>(rows));
                ASSERT_EQ(write_bitmap_file(path.c_str(), image, 0), 0);
            }
            files[stored] = read_whole_file(path);
        }
        EXPECT_FALSE(files[0].empty());
        EXPECT_EQ(files[1], files[0]);
    }
}

TEST(RenderMap, AMapThatDoesNotFitItsSheetIsAnError) {
    // Records that do not agree are refused with a line naming the map, and
    // nothing is chosen or drawn: a sheet short of its last pixel, an image
    // sized for a narrower sheet.
    struct Case {
        const char* name;
        int sized_width;    // tile width of the sheet the image is sized from
        size_t cut;         // bytes cut from the end of the drawing sheet
    };
    const Case cases[] = {{"sheet short of its last pixel", 16, 1}, {"image of a narrower sheet", 8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileSheet drawn = four_bit_sheet(16);
        ASSERT_TRUE(drawn.pixels.resize(drawn.pixels.size() - c.cut));
        MapImage image;
        ASSERT_EQ(size_map_image(image, four_bit_sheet(c.sized_width), nullptr), 0);
        MapBlock block{};
        block.monsters.monster_tile[0] = 8;  // would print a difference line
        for (DrawTarget target : {DrawTarget::pixels, DrawTarget::bitmap_file}) {
            MapRows rows;
            EXPECT_EQ(printed_by([&] { rows = render_map(image, drawn, town, block, RenderOptions{}, nullptr, target); }),
                      "error: map 'Pangea Baradin's Town' does not fit the tile sheet\n");
            EXPECT_TRUE(std::holds_alternative<NotDrawn>(rows));
        }
        EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0), static_cast<ptrdiff_t>(image.pixels.size()));
    }
}

TEST(FreshPages, BlocksOfARunShareItsMappingsAndStayUntilItEnds) {
    // Present blocks share what is left of the last mapping: each must get
    // room of its own, zero, and every block must stay until the arena ends;
    // then its mappings go.
    constexpr size_t big = (size_t{2} << 20) + 4096;  // a new mapping of two huge pages
    constexpr size_t small = size_t{300} << 10;
    uint8_t* a = nullptr;
    {
        PageArena arena;
        a = arena.take_present(big);
        if (a == nullptr) GTEST_SKIP() << "this build has no fresh pages";
        uint8_t* b = arena.take_present(small);
        uint8_t* c = arena.take_present(small);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(c, nullptr);
        for (uint8_t* block : {b, c}) {
            EXPECT_TRUE(block >= a + big || block + small <= a);
            EXPECT_EQ(std::count(block, block + small, 0), static_cast<ptrdiff_t>(small));
        }
        EXPECT_TRUE(c >= b + small || c + small <= b);
        std::memset(a, 0x5A, big);
        std::memset(b, 0xA5, small);
        std::memset(c, 0x3C, small);
        EXPECT_EQ(std::count(b, b + small, 0xA5), static_cast<ptrdiff_t>(small));
        EXPECT_EQ(arena.take_present(4096), nullptr);  // small blocks come from the heap
    }
#if defined(__linux__)
    unsigned char resident[2];
    EXPECT_NE(mincore(a, 4096, resident), 0);  // the mapping is gone with its arena
    EXPECT_EQ(errno, ENOMEM);
#endif
}

TEST(FreshPages, BuffersGrowWithTheirBytesAndZeroBeyond) {
    // Growing keeps what was there and adds zero bytes, from the arena or the
    // heap alike; shrinking and growing again clears what comes back.
    PageArena arena;
    for (PageArena* from : {static_cast<PageArena*>(nullptr), &arena}) {
        PageBuffer buffer;
        ASSERT_TRUE(buffer.assign(1000, 0x11, from));
        ASSERT_TRUE(buffer.resize(size_t{3} << 20, from));
        EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 1000, 0x11), 1000);
        EXPECT_EQ(std::count(buffer.begin() + 1000, buffer.end(), 0), static_cast<ptrdiff_t>(buffer.size() - 1000));
        ASSERT_TRUE(buffer.resize(10, from));
        ASSERT_TRUE(buffer.resize(2000, from));
        EXPECT_EQ(std::count(buffer.begin() + 10, buffer.end(), 0), 1990);
        PageBuffer moved = std::move(buffer);
        EXPECT_EQ(moved.size(), 2000u);
        EXPECT_TRUE(buffer.empty());
    }
    PageBuffer too_large;
    EXPECT_FALSE(too_large.resize(static_cast<size_t>(-1) / 2));
    EXPECT_TRUE(too_large.empty());
}

TEST(MapPixels, ReadAsZeroAndStayUntouchedUntilDrawn) {
    // A map drawn straight into its file's rows never writes its pixels, so
    // sizing them must not touch their pages; every byte still reads zero,
    // also after the buffer grows (as the composite colours grow it).
    TileSheet sheet;
    sheet.tile_width = 16;
    sheet.tile_height = 16;
    sheet.bytes_per_pixel = 1;
    sheet.bit_count = 4;
    MapImage image;
    PageArena arena;
    ASSERT_TRUE(image.pixels.assign(100, 0x77));  // a map image used before
    ASSERT_EQ(size_map_image(image, sheet, &arena), 0);
    ASSERT_EQ(image.pixels.size(), 1024u * 1024);
#if defined(__linux__)
    if (PageArena probe; probe.take_untouched(image.pixels.size()) != nullptr) {  // fresh pages, not the heap's
        const long page = sysconf(_SC_PAGESIZE);
        const uintptr_t start = reinterpret_cast<uintptr_t>(image.pixels.data()) & ~static_cast<uintptr_t>(page - 1);
        std::vector<unsigned char> resident(image.pixels.size() / static_cast<size_t>(page) + 2);
        ASSERT_EQ(mincore(reinterpret_cast<void*>(start), image.pixels.size(), resident.data()), 0);
        EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }), 0);
    }
#endif
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0), static_cast<ptrdiff_t>(image.pixels.size()));
    image.pixels[5] = 9;
    ASSERT_TRUE(image.pixels.resize(3 * image.pixels.size(), &arena, Pages::untouched));
    EXPECT_EQ(image.pixels[5], 9);
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0), static_cast<ptrdiff_t>(image.pixels.size() - 1));
}
