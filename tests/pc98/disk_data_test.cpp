/*
 * Reads map blocks and tile sheets out of PC-98 disk images and compares them with the files that
 * went in. The fixture builds one sample image for the whole suite and keeps its source files; the
 * tests check what is read against offsets, plane layout and printed messages. Tests that need a
 * damaged disk copy the source files, alter the copy and build another image in their own work
 * directory. One test decodes hand-made bytes without a disk. The readers report on stdout, so
 * output is captured around the calls and compared as text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "disk/fat12.h"
#include "disk_map.h"
#include "disk_tiles.h"
#include "test_support.h"

using namespace pc98;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The steps' readers on an image not opened yet.
int read_map_data_from(const std::string& path, DiskMapBlock* blocks) {
    // The DiskSource lives for one call, so the image is opened anew here; a test may rebuild the
    // image under the same path and see the new contents.
    DiskSource disk;
    disk.path = path.c_str();
    return read_disk_map_data(disk, map_catalogue, blocks);
}
int read_tiles_from(const std::string& path, TileSheet& shape, TileSheet* mask) {
    DiskSource disk;
    disk.path = path.c_str();
    return read_disk_tiles(disk, shape, mask);
}

// The image and its source files are static because building them runs external tools. They are
// made once and shared, so a test must copy *game_ before changing it. work_ is a normal member,
// and gtest makes a new fixture object for each test, so images built there cannot meet those of
// another test.
class GameDisk : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        game_ = new GameFiles;
        ready_ = have_tool("mcopy") && have_tool("mkfs.fat") && sample_files(*dir_, *game_);
    }
    static void TearDownTestSuite() {
        delete game_;
        delete dir_;
    }
    void SetUp() override {
        // GTEST_SKIP in SetUp keeps the test body from running, so the bodies can rely on the
        // sample being there.
        if (!ready_) GTEST_SKIP() << "mkfs.fat or mtools missing";
        sample_ = dir_->file("sample.fdi");
    }
    static TempDir* dir_;
    static GameFiles* game_;
    static bool ready_;
    std::string sample_;
    TempDir work_;
};
TempDir* GameDisk::dir_ = nullptr;
GameFiles* GameDisk::game_ = nullptr;
bool GameDisk::ready_ = false;

std::vector<uint8_t> npc_bytes(const DiskMapBlock& block) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(block.npc_table);
    return std::vector<uint8_t>(p, p + sizeof block.npc_table);
}

}  // namespace

TEST_F(GameDisk, MapBlocksComeFromTheirOffsets) {
    std::vector<DiskMapBlock> blocks(map_count);
    CaptureStdout();
    ASSERT_EQ(read_map_data_from(sample_, blocks.data()), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    const std::vector<uint8_t>& map = *game_->find("MAP.DAT");
    const std::vector<uint8_t>& heap = *game_->find("HEAP.DAT");
    for (int i = 0; i < map_count; ++i) {
        const MapEntry& entry = map_catalogue[i];
        EXPECT_EQ(0, std::memcmp(blocks[i].tile_codes, map.data() + entry.map_offset, 4096)) << i;
        // Three cases decide the expected table: 512 bytes of HEAP.DAT when heap_offset is zero or
        // more, 32 fixed bytes followed by 480 zeros when fixed_npcs is set, and otherwise zeros.
        // Offset 0 is a real table, hence the test with >= 0.
        std::vector<uint8_t> expected(512, 0);
        if (entry.heap_offset >= 0)
            std::memcpy(expected.data(), heap.data() + entry.heap_offset, 512);
        else if (entry.fixed_npcs)
            std::memcpy(expected.data(), fixed_npc_records, 32);
        EXPECT_EQ(npc_bytes(blocks[i]), expected) << i;
    }
    // The sample's tables are not empty where the catalogue points to them.
    EXPECT_NE(npc_bytes(blocks[0]), std::vector<uint8_t>(512, 0));  // Legends: table 27
    EXPECT_EQ(npc_bytes(blocks[2]), std::vector<uint8_t>(512, 0));  // Pangea
    const uint8_t pluto[8] = {0x3D, 0x3D, 0, 0, 0x30, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&blocks[25].npc_table[3], pluto, 8));
}

TEST_F(GameDisk, MissingOrShortFiles) {
    const std::string fdi = work_.file("game.fdi");
    GameFiles game = *game_;
    game.files.erase(game.files.begin() + 1);  // no HEAP.DAT
    game.find("MAP.DAT")->resize(5000);
    ASSERT_TRUE(game_disk(work_, game, fdi));
    std::vector<DiskMapBlock> blocks(map_count);
    CaptureStdout();
    // A short file is a warning, but a missing one is an error. The MAP.DAT line comes first in
    // the output because that file is read before HEAP.DAT.
    EXPECT_EQ(read_map_data_from(fdi, blocks.data()), -1);
    EXPECT_EQ(GetCapturedStdout(), "file size mismatch 'MAP.DAT' 5000 != 167936 ... ignored\n"
                                   "can't find 'HEAP.DAT'\n"
                                   "error: read disk image '" + fdi + "/HEAP.DAT'\n");

    // A short MAP.DAT and HEAP.DAT read as if padded with zeros.
    game.files.insert(game.files.begin() + 1, {"heap.dat", std::vector<uint8_t>(100, 7)});
    ASSERT_TRUE(game_disk(work_, game, fdi));
    // Fills the blocks with 0xEE so that the zeros expected below must come from the reader and
    // not from the fresh vector.
    std::memset(blocks.data(), 0xEE, blocks.size() * sizeof(DiskMapBlock));
    CaptureStdout();
    EXPECT_EQ(read_map_data_from(fdi, blocks.data()), 0);
    EXPECT_EQ(GetCapturedStdout(), "file size mismatch 'MAP.DAT' 5000 != 167936 ... ignored\n"
                                   "file size mismatch 'HEAP.DAT' 100 != 14336 ... ignored\n");
    const DiskMapBlock& town = blocks[3];  // offset 0 of both files
    EXPECT_EQ(0, std::memcmp(town.tile_codes, game_->find("MAP.DAT")->data(), 4096));
    std::vector<uint8_t> heap(512, 0);
    std::fill(heap.begin(), heap.begin() + 100, 7);
    EXPECT_EQ(npc_bytes(town), heap);
    EXPECT_EQ(std::vector<uint8_t>(blocks[0].tile_codes, blocks[0].tile_codes + 4096), std::vector<uint8_t>(4096, 0));

    CaptureStdout();
    EXPECT_EQ(read_map_data_from(work_.file("none.fdi"), blocks.data()), -1);
    EXPECT_EQ(GetCapturedStdout(),
              "open error '" + work_.file("none.fdi") + "'\nerror: read disk image '" + work_.file("none.fdi") + "'\n");
}

TEST(TileDecoding, PlanesBitsAndRows) {
    std::vector<uint8_t> sheet(disk_sheet_width * disk_sheet_height, 0);
    std::vector<uint8_t> data(2 * disk_tile_bytes, 0);
    // A tile is 512 bytes: four planes of 128, with 4 bytes for each of the 32 rows. A set bit
    // adds 8, 1, 2 or 4 to the pixel for the first to fourth plane, so tile 0 with its first plane
    // full gives 8 everywhere.
    std::memset(data.data(), 0xFF, 128);   // tile 0: the first plane all ones
    data[512 + 128] = 0x80;                // tile 1, second plane: row 0, leftmost pixel
    data[512 + 256 + 4 * 31 + 3] = 0x01;   // tile 1, third plane: row 31, rightmost pixel
    data[512 + 384 + 4 * 5 + 1] = 0x40;    // tile 1, fourth plane: row 5, pixel 9
    decode_tile_file(sheet.data(), data.data(), TileFile{"X", 1024, 2, 0});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(sheet[y * 512 + x], 8);
    auto tile1 = [&](int x, int y) { return sheet[y * 512 + 32 + x]; };
    EXPECT_EQ(tile1(0, 0), 1);
    EXPECT_EQ(tile1(1, 0), 0);
    EXPECT_EQ(tile1(31, 31), 2);
    EXPECT_EQ(tile1(9, 5), 4);
    int set = 0;
    for (uint8_t v : sheet) set += v != 0;
    // The 1024 pixels of tile 0 and the three single ones of tile 1: a stray write elsewhere in
    // the sheet would raise the count.
    EXPECT_EQ(set, 32 * 32 + 3);

    // The planet sets start on sheet rows 8 and 9: tiles 128 and 144.
    std::vector<uint8_t> planet(13 * disk_tile_bytes, 0);
    planet[128] = 0x80;                     // its first tile, second plane, top-left pixel
    planet[12 * 512 + 128 + 4 * 31 + 3] = 1;  // its last tile, bottom-right pixel
    std::fill(sheet.begin(), sheet.end(), 0);
    decode_tile_file(sheet.data(), planet.data(), tile_files[1]);
    EXPECT_EQ(sheet[(8 * 32) * 512], 1);
    // Tile 12 of the set is tile 140 of the sheet, at 16 tiles a row: pixel row 8 * 32 + 31 = 287,
    // column 12 * 32 + 31 = 415.
    EXPECT_EQ(sheet[(8 * 32 + 31) * 512 + 12 * 32 + 31], 1);
    std::fill(sheet.begin(), sheet.end(), 0);
    decode_tile_file(sheet.data(), planet.data(), tile_files[2]);
    EXPECT_EQ(sheet[(9 * 32) * 512], 1);
}

TEST_F(GameDisk, SheetAndMaskFromTheDisk) {
    TileSheet shape, mask;
    CaptureStdout();
    ASSERT_EQ(read_tiles_from(sample_, shape, &mask), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ((std::vector<int32_t>{shape.tile_width, shape.tile_height, shape.tiles_across, shape.bit_count,
                                    shape.bytes_per_pixel}),
              (std::vector<int32_t>{32, 32, 0, 4, 1}));
    // 512 pixels across by 320 down, one byte each. The palette is 16 colours of four bytes, so
    // colour 1 starts at byte 4 and colour 8 at byte 32.
    ASSERT_EQ(shape.pixels.size(), 163840u);
    ASSERT_EQ(shape.palette.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(shape.palette.begin() + 4, shape.palette.begin() + 8),
              (std::vector<uint8_t>{0xFF, 0, 0, 0}));  // blue
    EXPECT_EQ(std::vector<uint8_t>(shape.palette.begin() + 32, shape.palette.begin() + 36),
              (std::vector<uint8_t>{0, 0, 0, 0xFF}));  // black again, fourth byte 0xFF
    EXPECT_EQ((std::vector<int32_t>{mask.tile_width, mask.tile_height, mask.bit_count, mask.bytes_per_pixel}),
              (std::vector<int32_t>{32, 32, 1, 1}));
    EXPECT_EQ(mask.palette, (std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(mask.pixels.size(), shape.pixels.size());
    size_t clear = 0;
    for (size_t i = 0; i < shape.pixels.size(); ++i) {
        // The mask is 1 where the pixel has the 8 of the first plane, and 0 for colours 0 to 7.
        ASSERT_EQ(mask.pixels[i], shape.pixels[i] >= 8 ? 1 : 0) << i;
        clear += mask.pixels[i];
    }
    EXPECT_GT(clear, 0u);
    // Sheet tiles no file fills stay black: 115-127, 141-143, 157-159.
    for (int t : {115, 127, 141, 143, 157, 159})
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) ASSERT_EQ(shape.pixels[((t / 16) * 32 + y) * 512 + (t % 16) * 32 + x], 0);

    TileSheet alone;
    ASSERT_EQ(read_tiles_from(sample_, alone, nullptr), 0);
    EXPECT_EQ(alone.pixels, shape.pixels);
}

TEST_F(GameDisk, TheStepsShareTheImageTheFirstOpened) {
    // The tiles and the maps' data of a run come from one reading of the
    // image: once the first step has it, the file is not read again.
    const std::string fdi = work_.file("game.fdi");
    ASSERT_TRUE(game_disk(work_, *game_, fdi));
    DiskSource disk;
    disk.path = fdi.c_str();
    TileSheet shape, mask;
    ASSERT_EQ(read_disk_tiles(disk, shape, &mask), 0);
    // With the file gone, the second step can succeed only from what disk already holds.
    ASSERT_EQ(std::remove(fdi.c_str()), 0);
    std::vector<DiskMapBlock> blocks(map_count), expected(map_count);
    CaptureStdout();
    EXPECT_EQ(read_disk_map_data(disk, map_catalogue, blocks.data()), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    ASSERT_EQ(read_map_data_from(sample_, expected.data()), 0);
    EXPECT_EQ(0, std::memcmp(blocks.data(), expected.data(), blocks.size() * sizeof(DiskMapBlock)));

    // An image that could not be opened is tried again by the next step.
    DiskSource missing;
    // The file was removed above, so both steps fail; the message appearing twice shows that the
    // second step tried to open the image itself.
    missing.path = fdi.c_str();
    CaptureStdout();
    EXPECT_EQ(read_disk_tiles(missing, shape, &mask), -1);
    EXPECT_EQ(read_disk_map_data(missing, map_catalogue, blocks.data()), -1);
    const std::string failed = "open error '" + fdi + "'\nerror: read disk image '" + fdi + "'\n";
    EXPECT_EQ(GetCapturedStdout(), failed + failed);
}

TEST_F(GameDisk, TileFilesOfTheWrongSize) {
    const std::string fdi = work_.file("game.fdi");
    GameFiles game = *game_;
    // 512 bytes are one tile of the 13 that 6656 bytes hold.
    game.find("U2TILE.BI1")->resize(512);
    ASSERT_TRUE(game_disk(work_, game, fdi));
    TileSheet shape, mask;
    CaptureStdout();
    ASSERT_EQ(read_tiles_from(fdi, shape, &mask), 0);
    EXPECT_EQ(GetCapturedStdout(), "file size mismatch 'U2TILE.BI1' 512 != 6656 ... ignored\n");
    // Only the first planet tile came; the rest of its row is black and opaque.
    const size_t row8 = 8 * 32 * 512;
    EXPECT_TRUE(std::all_of(shape.pixels.begin() + row8 + 32, shape.pixels.begin() + row8 + 512,
                            [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(mask.pixels.begin() + row8 + 32, mask.pixels.begin() + row8 + 512,
                            [](uint8_t v) { return v == 0; }));

    // One byte too many is an error, unlike a short file. U2TILE.BI1 is still short here, yet its
    // warning is absent, because reading stops at U2TILE.BIN first.
    game.find("U2TILE.BIN")->push_back(0);
    ASSERT_TRUE(game_disk(work_, game, fdi));
    TileSheet shape2, mask2;
    CaptureStdout();
    EXPECT_EQ(read_tiles_from(fdi, shape2, &mask2), -1);
    EXPECT_EQ(GetCapturedStdout(), "file size error 'U2TILE.BIN' 58881 > 58880\n"
                                   "error: read disk image '" + fdi + "/U2TILE.BIN'\n");
    EXPECT_EQ(shape2.pixels.size(), 163840u);  // allocated sheets stay with the caller
}
