// The karsvik binary on the sample release, run in fresh folders.
#include <gtest/gtest.h>

#include <array>

#include "base/file.h"
#include "disk/fat12.h"
#include "disk_tiles.h"
#include "image/bitmap.h"
#include "maps/map_rows.h"
#include "test_support.h"

using namespace pc98;
using namespace fat12;

namespace {

// 54 bytes of BMP headers, 16 palette entries of 4 bytes, then 2048 rows of 1024 bytes, as two
// 4-bit pixels share a byte: 2,097,270 bytes in all. A row length divisible by 4 needs no padding.
constexpr size_t map_file_size = 54 + 16 * 4 + 2048 / 2 * 2048;

// Compared with the program's output as a whole, so a new or reworded option must be changed here
// too, down to the empty line at the end.
std::string usage_text() {
    return "usage: karsvik [options]\n"
           "option:\n"
           "        -d|--disk|--ultima-disk DISK-IMG\n"
           "                                specify ultima disk\n"
           "                                read 'U2_Ultima.fdi' if not specified\n"
           "        -s|--shape SHAPES-BMP   read shape data from specified file\n"
           "        -m|--mask  MASK-BMP     read mask data from specified file\n"
           "        -M|--no-mask            not use mask data\n"
           "        -N|--no-shores          draw not shores\n"
           "        -n|--no-npcs            draw no NPCs/monsters\n"
           "        -t|--time-doors         draw time doors\n"
           "           --overwrite          overwrite output files\n"
           "        -?|--help               print usage\n"
           "        -o|--output DIR         write the maps into DIR\n"
           "        -f|--format FORMAT      write bmp (default) or png files\n"
           "                                or tmx (Tiled maps and their tileset)\n"
           "           --fast-png           write png files quickly, not as small as can be\n"
           "           --map SELECTION      render only these maps: numbers 1-31,\n"
           "                                names or titles, separated by commas\n"
           "        -l|--list               list the maps and where they are kept\n"
           "           --version            print the version\n"
           "           --atlas              also write index.html, a viewer of the maps\n"
           "\n";
}

using Maps = std::array<std::vector<uint8_t>, map_count>;

// The sample image, and the maps of a plain run and of a run with -N.
class Karsvik : public testing::Test {
protected:
    // Runs once for the suite, since the two runs serve as references for the tests. The image
    // must be written before render(), which links to it. On a failure ready_ stays false, and
    // SetUp() then fails the tests instead of letting them compare with empty maps.
    static void SetUpTestSuite() {
        suite_ = new TempDir;
        plain_ = new Maps;
        no_shores_ = new Maps;
        sample_ = suite_->file("U2_Ultima.fdi");
        if (pc98::write_sample_release(sample_.c_str()) != 0) return;
        ready_ = render(*plain_, {}) && render(*no_shores_, {"-N"});
    }
    static void TearDownTestSuite() {
        delete no_shores_;
        delete plain_;
        delete suite_;
    }
    void SetUp() override {
        ASSERT_TRUE(ready_) << "the sample image or the plain run failed";
        // The link bears the name karsvik looks for when no -d is given, so a test can run it
        // without naming an image.
        fs::create_symlink(sample_, dir_.file("U2_Ultima.fdi"));
    }

    // Runs in the test's own folder with `input` as standard input. Maps of an earlier run in the
    // same test are still there, so a second run that writes maps needs --overwrite or an answer
    // in `input`.
    RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_program(e2e::program(KARSVIK), args, dir_.path().string(), input);
    }
    // Position i belongs to map_rows[i]. The row numbers in the tests below rest on this.
    static Maps maps_in(const TempDir& dir) {
        Maps maps;
        for (int i = 0; i < map_count; ++i) maps[i] = read_bytes(dir.file(map_rows[i].bmp_name));
        return maps;
    }
    // Runs karsvik with `args` in a folder of its own; true when it wrote all maps.
    static bool render(Maps& maps, const std::vector<std::string>& args) {
        // In a new folder no map exists yet, so karsvik has nothing to ask about and its output
        // must be empty. The maps are read into memory before `dir` goes out of scope.
        TempDir dir;
        fs::create_symlink(sample_, dir.file("U2_Ultima.fdi"));
        RunResult result = run_program(e2e::program(KARSVIK), args, dir.path().string());
        EXPECT_EQ(result.output, "");
        maps = maps_in(dir);
        return result.status == 0;
    }
    // Counts directory entries by extension, without looking at what they hold. The tests use it
    // to show that a refused run left no map behind.
    size_t bmp_files() const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(dir_.path())) count += entry.path().extension() == ".bmp";
        return count;
    }
    // Indices of the maps where `a` and `b` differ.
    static std::vector<int> differing(const Maps& a, const Maps& b) {
        // Filled in ascending order, so a test can compare the result directly with a written list
        // of rows.
        std::vector<int> rows;
        for (int i = 0; i < map_count; ++i)
            if (a[i] != b[i]) rows.push_back(i);
        return rows;
    }

    // Shared by the tests of the suite and to be left unchanged by them. `dir_` is an ordinary
    // member: googletest builds a new fixture for each test, which gives each its own folder.
    static TempDir* suite_;
    static Maps* plain_;
    static Maps* no_shores_;
    static std::string sample_;
    static bool ready_;
    TempDir dir_;
};
TempDir* Karsvik::suite_ = nullptr;
Maps* Karsvik::plain_ = nullptr;
Maps* Karsvik::no_shores_ = nullptr;
std::string Karsvik::sample_;
bool Karsvik::ready_ = false;

}  // namespace

TEST_F(Karsvik, PlainRunWritesAllMaps) {
    for (int i = 0; i < map_count; ++i) {
        const std::vector<uint8_t>& bmp = (*plain_)[i];
        // An assertion that ends the test, because the header and palette reads below need a
        // buffer of the full length.
        ASSERT_EQ(bmp.size(), map_file_size) << map_rows[i].bmp_name;
        // Offsets 18, 22 and 28 of a BMP file hold the width, the height and the bits per pixel.
        // The palette follows the headers at 54.
        EXPECT_EQ(get_le32(bmp.data() + 18), 2048u);
        EXPECT_EQ(get_le32(bmp.data() + 22), 2048u);
        EXPECT_EQ(get_le16(bmp.data() + 28), 4);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(get_le32(bmp.data() + 54 + 4 * k), pc98_palette[k]);
    }
    // Every map is drawn from its own data.
    for (int i = 1; i < map_count; ++i) EXPECT_NE((*plain_)[i], (*plain_)[0]) << i;
}

TEST_F(Karsvik, OptionsChangeTheirMaps) {
    Maps doors, no_npcs, no_mask;
    ASSERT_TRUE(render(doors, {"--time-doors"}));
    // The exact list catches both a row that lost its doors and a row the option should not touch.
    EXPECT_EQ(differing(doors, *plain_), (std::vector<int>{0, 2, 4, 8, 12}));

    ASSERT_TRUE(render(no_npcs, {"-n"}));
    // Maps with people: Legends, the towns and Pluto; the other surfaces have none.
    std::vector<int> with_people;
    for (int i = 0; i < map_count; ++i)
        if (map_rows[i].outdoor == 0 || i == 0 || i == 25) with_people.push_back(i);
    EXPECT_EQ(differing(no_npcs, *plain_), with_people);

    // -M leaves the shores off too, and draws people without their masks.
    ASSERT_TRUE(render(no_mask, {"-M"}));
    // Compared with the -N run because -M drops the shores as well. Against the plain run, rows
    // with shores would differ too and hide what happened to the people.
    EXPECT_EQ(differing(no_mask, *no_shores_), with_people);
    // Makes sure the sample has shores at all. Without them the -N run would equal the plain one
    // and the comparison above would prove nothing about shores.
    EXPECT_FALSE(differing(*no_shores_, *plain_).empty());
    // Row 2 has shores but no people, so nothing is left there for a mask to change.
    EXPECT_EQ(no_mask[2], (*no_shores_)[2]);
}

TEST_F(Karsvik, BitmapsOfTheDiskTilesDrawTheSameMaps) {
    TileSheet shape, mask;
    DiskSource disk;
    disk.path = sample_.c_str();
    ASSERT_EQ(read_disk_tiles(disk, shape, &mask), 0);
    // Saves a sheet as a 512 x 320 bitmap in the test's folder. A failed ASSERT leaves just this
    // lambda, not the test. `file` goes out of scope at the end, before karsvik is started on the
    // bitmap.
    auto save = [&](const std::string& name, const TileSheet& sheet, int bit_count) {
        BitmapHeader header;
        ASSERT_EQ(create_bitmap_header(header, 512, 320, static_cast<uint16_t>(bit_count)), 0);
        FilePtr file = open_file(dir_.file(name).c_str(), "wb");
        ASSERT_TRUE(file);
        ASSERT_EQ(write_bitmap(file.get(), header, sheet.palette.data(), sheet.pixels.data()), 0);
    };
    save("shape.bmp", shape, 4);
    save("mask.bmp", mask, 1);

    // With the tiles taken from bitmaps, the missing image is noticed when the maps are to be
    // read. Hence the last line speaks of the image file, not of shapes as in the runs without -s.
    RunResult result = run({"-s", "shape.bmp", "-m", "mask.bmp", "-d", "nothing-read.fdi"});
    EXPECT_EQ(result.status, 1);  // the maps still come from the disk image
    EXPECT_EQ(result.output, "open error 'nothing-read.fdi'\n"
                             "error: read disk image 'nothing-read.fdi'\n"
                             "error: read image file 'nothing-read.fdi'\n");
    // The first run here that writes maps, so it meets no existing files. The later ones do, and
    // pass --overwrite.
    result = run({"-s", "shape.bmp", "--mask", "mask.bmp"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(differing(maps_in(dir_), *plain_).empty());

    // -M after -s and before -m: the mask is used, the shores stay off.
    result = run({"--shape", "shape.bmp", "-M", "-m", "mask.bmp", "--overwrite"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(differing(maps_in(dir_), *no_shores_).empty());

    // Without a mask, people and shores cover their whole cells.
    result = run({"-s", "shape.bmp", "--overwrite"});
    EXPECT_EQ(result.status, 0);
    const Maps unmasked = maps_in(dir_);
    // Row 0 has people on it, while row 2 shows the effect on shores alone.
    EXPECT_NE(unmasked[0], (*plain_)[0]);
    EXPECT_NE(unmasked[2], (*plain_)[2]);  // shores, no people
}

TEST_F(Karsvik, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    // The rows also fix how arguments are read: --help ends the reading before the unknown -x is
    // reached, -d takes the next argument even if it looks like an option ('-n' becomes a file
    // name), and a shortened --no-npc is not accepted for --no-npcs.
    const Case cases[] = {
        {{"-?"}, usage_text()},
        {{"-n", "-t", "--help", "-x"}, usage_text()},
        {{"-d"}, "error: no disk image filename\n"},
        {{"--shape"}, "error: no shape bitmap filename\n"},
        {{"-s", "a.bmp", "-m"}, "error: no mask bitmap filename\n"},
        {{"-n", "U2_Ultima.fdi"}, "error: illegal parameter 'U2_Ultima.fdi'\n"},
        {{"--no-npc"}, "error: unknown option '--no-npc'\n"},
        {{"-D", "x"}, "error: unknown option '-D'\n"},
        {{"-m", "mask.bmp"}, "error: shape bitmap is not specified\n"},
        {{"-d", "-n"}, "open error '-n'\nerror: read disk image '-n'\nerror: read shapes from disk image\n"},
        {{"-s", "none.bmp", "-m", "mask.bmp"}, "error: open 'none.bmp'\nerror: read shape bitmap 'none.bmp'\n"},
    };
    for (const Case& c : cases) {
        RunResult result = run(c.args);
        // Status 1 holds for the help text too, not just for errors.
        EXPECT_EQ(result.status, 1) << c.args[0];
        EXPECT_EQ(result.output, c.output) << c.args[0];
    }
    EXPECT_EQ(bmp_files(), 0u);
}

TEST_F(Karsvik, DamagedImages) {
    if (!have_tool("mdel")) GTEST_SKIP() << "mtools missing";
    // One byte too long.
    std::vector<uint8_t> bytes = read_bytes(sample_);
    bytes.push_back(0);
    write_bytes(dir_.file("long.fdi"), bytes);
    // Back to the sample's true length, since the same buffer is changed again for early.fdi.
    bytes.pop_back();

    // MAP.DAT's chain ends after its first cluster.
    DiskImage image;
    ASSERT_EQ(open_disk_image(image, sample_.c_str(), 4096), 0);
    char dir_name[12];
    make_dir_name(dir_name, "MAP.DAT");
    const DirEntry map = get_dir_entry(image, find_dir_entry(image, 0, 192, dir_name, 0));
    // The first FAT starts after the 4096-byte FDI header and one 1024-byte boot sector. 0xFFF
    // marks the end of a chain, so a read of MAP.DAT that needs a second cluster meets it as the
    // next cluster number and fails.
    set_fat12(bytes, 4096 + 1024, map.first_cluster, 0xFFF);
    write_bytes(dir_.file("early.fdi"), bytes);

    // No HEAP.DAT.
    fs::copy_file(sample_, dir_.file("noheap.fdi"));
    // mdel changes the image in place, hence the copy of the shared sample. "@@4096" is the mtools
    // way to give the offset at which the file system starts, here past the FDI header.
    ASSERT_TRUE(run_tool({"mdel", "-i", dir_.file("noheap.fdi") + "@@4096", "::HEAP.DAT"}));

    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    // The header's own fields disagree with the length.
    const std::string long_why = "FDI image: its header gives 4096 + 1261568 bytes, the file holds 1265665\n";
    // An image refused as a whole fails at the shapes. In early.fdi and noheap.fdi the tiles can
    // still be read, so the message names the file inside the image that failed.
    const Case cases[] = {
        {{"-d", "long.fdi"}, "unsupported image 'long.fdi'\n" + long_why + "error: read disk image 'long.fdi'\n"
                             "error: read shapes from disk image\n"},
        {{"-M", "-d", "long.fdi"}, "unsupported image 'long.fdi'\n" + long_why +
                                       "error: read disk image 'long.fdi'\nerror: read shapes from disk image\n"},
        {{"--ultima-disk", "early.fdi"}, "illegal cluster 0xFFF\nerror: read disk image 'early.fdi/MAP.DAT'\n"
                                         "error: read image file 'early.fdi'\n"},
        {{"--disk", "noheap.fdi"}, "can't find 'HEAP.DAT'\nerror: read disk image 'noheap.fdi/HEAP.DAT'\n"
                                   "error: read image file 'noheap.fdi'\n"},
    };
    for (const Case& c : cases) {
        RunResult result = run(c.args);
        EXPECT_EQ(result.status, 1) << c.args.back();
        EXPECT_EQ(result.output, c.output) << c.args.back();
    }
    EXPECT_EQ(bmp_files(), 0u);
}

TEST_F(Karsvik, AsksBeforeReplacingAMap) {
    const std::string legends = map_rows[0].bmp_name;
    const std::string minax = map_rows[1].bmp_name;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    write_bytes(dir_.file(legends), old);
    write_bytes(dir_.file(minax), old);
    const std::string asked_legends = "'" + legends + "' already exists\noverwrite ? (Y or N): ";
    const std::string asked_minax = "'" + minax + "' already exists\noverwrite ? (Y or N): ";

    // A refusal, the end of the input, and an answer that is neither yes nor no followed by a
    // refusal. The last prints the question once, not twice. The count of 2 shows that the run
    // stopped at the first map.
    for (const std::string input : {"n\n", "", "x\nN\n"}) {
        RunResult result = run({}, input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, asked_legends + "error: write bitmap file '" + legends + "'\n");
        EXPECT_EQ(read_bytes(dir_.file(legends)), old);
        EXPECT_EQ(bmp_files(), 2u);
    }

    // One line answers one question: "yes" replaces the first map and "no" stops the run at the
    // second. The first stays replaced although the run ends with status 1.
    RunResult result = run({}, "yes\nno\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, asked_legends + asked_minax + "error: write bitmap file '" + minax + "'\n");
    EXPECT_EQ(read_bytes(dir_.file(legends)), (*plain_)[0]);
    EXPECT_EQ(read_bytes(dir_.file(minax)), old);

    result = run({"--overwrite"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(differing(maps_in(dir_), *plain_).empty());
}

TEST_F(Karsvik, FailedWriteKeepsTheEarlierMaps) {
    const std::string blocked = map_rows[3].bmp_name;
    // A directory in the place of the fourth map makes opening it for writing fail. --overwrite
    // gets the run past the question to that point.
    fs::create_directory(dir_.file(blocked));
    RunResult result = run({"--overwrite", "-t"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "error: open '" + blocked + "'\nerror: write bitmap file '" + blocked + "'\n");
    for (int i = 0; i < map_count; ++i) {
        if (i == 3) continue;
        // Maps are written in row order, so rows 0 to 2 exist and those after the blocked one do
        // not. Row 3 is skipped because the directory itself would count as existing.
        EXPECT_EQ(fs::exists(dir_.file(map_rows[i].bmp_name)), i < 3) << i;
    }
    // Row 1 has no time doors, so even with -t it must equal the plain map. Rows 0 and 2 would
    // differ.
    EXPECT_EQ(read_bytes(dir_.file(map_rows[1].bmp_name)), (*plain_)[1]);
}
