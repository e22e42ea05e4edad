// The real tolbern binary, run in a fresh folder on sample disks.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string_view>

#include "apple2_test_support.h"
#include "base/file.h"
#include "catalogue.h"
#include "disk_image.h"
#include "image/bitmap.h"
#include "nibble_image.h"
#include "output/map_output.h"
#include "program_under_test.h"
#include "shapes.h"

using namespace apple2;

namespace {

namespace fs = std::filesystem;

// What a run on the sample disks prints when it uses the monster data: the places where a map and
// its monster table disagree. The first line is about map 00, slot 2, at x 52, y 16. With
// --no-mon-files nothing is printed.
const std::string difference_lines =
    "MAP 00[ 2] (52,16) 02:3 -> 22:0/02:3 Legends\n"
    "MAP 41[ 2] (53, 4) 10:0 -> 25:0/10:0 Jupiter Village\n";

// Headers of 14 + 40 bytes, 16 palette entries of 4 bytes, then the rows. A map is 64 tiles of 28
// pixels across, 1792 pixels, which take 896 bytes at 4 bits each; 64 tiles of 32 lines make 2048
// rows. Together that is 1,835,126 bytes.
constexpr uintmax_t sharp_file_size = 54 + 64 + 896 * 2048;
// Three bytes a pixel and no palette. A row takes 5376 bytes, a multiple of 4, so the bitmap
// format asks for no padding.
constexpr uintmax_t composite_file_size = 54 + 1792 * 3 * 2048;

using e2e::RunResult;
using Words = std::vector<std::string>;

// `a`, then `b`.
Words join(Words a, const Words& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A WOZ file's CRC as the messages show it.
std::string crc_text(const Bytes& woz) {
    char text[9];
    // The checksum covers what follows the 12-byte WOZ header, so `woz` must be at least that
    // long. Eight hex digits and the closing zero fill `text` exactly.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc32_of(std::span<const uint8_t>(woz).subspan(12))));
    return text;
}

// Stands in for a file's contents, so that whole sets of images can be kept and compared cheaply.
// std::hash has to agree only within one execution, so these values can't be written into a test
// as expected results.
uint64_t fingerprint(const Bytes& bytes) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Runs tolbern in the folder `work` with `arguments`, `input` on its
// standard input.
RunResult run_tolbern(const fs::path& work, const Words& arguments, const std::string& input = "") {
    return e2e::run_program(e2e::program(TOLBERN_PATH), arguments, work, input);
}

// The images written in a folder, by name.
std::map<std::string, uint64_t> written_images(const fs::path& folder) {
    std::map<std::string, uint64_t> files;
    for (const auto& item : fs::directory_iterator(folder)) {
        // Disk images lying in the same folder are passed over, so the counts of 31 are counts of
        // maps. The map sorts by name, which makes the order of the directory listing irrelevant
        // when two runs are compared.
        if (item.path().extension() == ".bmp") {
            files[item.path().filename().string()] = fingerprint(read_whole_file(item.path().string()));
        }
    }
    return files;
}

// Runs the program in `work`, a folder of the test's own, and compares the images it leaves there
// with those of a plain run. The sample disks are built once for the suite and shared, so a test
// that wants a changed disk writes its own file into `io` and leaves the shared ones alone.
class TolbernTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Each disk is stored in both sector orders: .dsk files in DOS order, .po files in ProDOS
        // order. This has to happen before sample_disks() or sharp_images() is called, as both go
        // through this pointer.
        disks = new TempDir;
        write_whole_file(disks->file("master.dsk"), build_dos33_image(make_player_disk(), SectorOrder::dos));
        write_whole_file(disks->file("galaxy.dsk"), build_dos33_image(make_galactic_disk(), SectorOrder::dos));
        write_whole_file(disks->file("master.po"), build_dos33_image(make_player_disk(), SectorOrder::prodos));
        write_whole_file(disks->file("galaxy.po"), build_dos33_image(make_galactic_disk(), SectorOrder::prodos));
    }
    static void TearDownTestSuite() {
        delete disks;
        disks = nullptr;
    }

    RunResult run(const Words& arguments, const std::string& input = "") {
        return run_tolbern(work.path(), arguments, input);
    }
    // The extension also picks the sector order. A caller that asks for "po" has to pass --po or
    // --auto-order as well, since the program takes DOS order by default.
    static Words sample_disks(const char* extension = "dsk") {
        return {"-d1", disks->file(std::string("master.") + extension), "-d2",
                disks->file(std::string("galaxy.") + extension)};
    }
    std::map<std::string, uint64_t> written() const { return written_images(work.path()); }
    // Names of the catalogue's maps whose images differ between two runs.
    static std::set<int> differing(const std::map<std::string, uint64_t>& a, const std::map<std::string, uint64_t>& b) {
        std::set<int> maps;
        for (int i = 0; i < map_count; ++i) {
            // at() throws when an image is missing, so callers first assert that the run wrote all
            // 31. The numbers returned are indexes into map_catalogue and start at 0: Legends is
            // 0, Jupiter Village 19.
            if (a.at(map_catalogue[i].bmp_name) != b.at(map_catalogue[i].bmp_name)) maps.insert(i);
        }
        return maps;
    }
    // Needed between runs in one test: the program asks before it replaces a file, and with empty
    // input that question ends the run. Images left over would also be taken for the new run's.
    void clear_work() {
        for (const auto& item : fs::directory_iterator(work.path())) fs::remove_all(item.path());
    }
    // The images of a plain run on the sample disks, made once.
    static const std::map<std::string, uint64_t>& sharp_images() {
        static std::map<std::string, uint64_t> images;
        // Filled by whichever test asks first. It uses a folder of its own, so the caller's `work`
        // is not touched. If the run fails the map stays empty, and the next call tries again.
        if (images.empty()) {
            TempDir folder;
            EXPECT_EQ(run_tolbern(folder.path(), sample_disks()).status, 0);
            images = written_images(folder.path());
        }
        return images;
    }
    static TempDir* disks;
    // The program's current folder, where relative names are looked up and maps are written by
    // default.
    TempDir work;
    // Holds input files apart from the output: clear_work() does not delete them, and a shape
    // bitmap kept here is not counted by written().
    TempDir io;
};

TempDir* TolbernTest::disks = nullptr;

TEST_F(TolbernTest, DefaultRunReadsTheDisksOfTheCurrentFolder) {
    // These are the names the program looks for when neither -d1 nor -d2 is given.
    fs::copy_file(disks->file("master.dsk"), work.file("U2Master.dsk"));
    fs::copy_file(disks->file("galaxy.dsk"), work.file("U2Galaxy.dsk"));
    const RunResult result = run({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, difference_lines);
    const auto images = written();
    ASSERT_EQ(images.size(), 31u);
    for (const MapEntry& entry : map_catalogue) {
        SCOPED_TRACE(entry.bmp_name);
        ASSERT_EQ(fs::file_size(work.file(entry.bmp_name)), sharp_file_size);
    }
    // The reference images were made with the disks named by options, so this also shows that both
    // ways of finding them give the same maps.
    EXPECT_EQ(images, sharp_images());
    const Bytes legends = read_whole_file(work.file("u2.Legends.bmp"));
    // Fields of the bitmap header: width at 18, height at 22, bits per pixel at 28. The palette
    // follows the 54 header bytes.
    EXPECT_EQ(get_le32(legends.data() + 18), 1792u);
    EXPECT_EQ(get_le32(legends.data() + 22), 2048u);
    EXPECT_EQ(get_le16(legends.data() + 28), 4);
    EXPECT_EQ(Bytes(legends.begin() + 54, legends.begin() + 118), hires_palette_entries());
}

TEST_F(TolbernTest, OptionsChangeExactlyTheMapsTheyConcern) {
    const std::set<int> all = [] {
        std::set<int> maps;
        for (int i = 0; i < map_count; ++i) maps.insert(i);
        return maps;
    }();
    struct Case {
        Words arguments;
        std::string output;
        // Indexes of the maps that must differ from the plain run; the others must be identical.
        // The first case expects none, because the last order option and the last name for each
        // disk win. Leaving out the monster files alters only map 0, and --ignore-diff only map
        // 19, the two maps named in the difference lines. Time doors touch the five Earth surfaces
        // 0, 2, 4, 8 and 12. Added to --no-mon-files, -n changes nothing further, while alone it
        // changes every map.
        std::set<int> changed;
    } cases[] = {
        {{"--po", "--do", "-d1", "nothing.dsk", "-d2", "nothing.dsk", "--disk1", disks->file("master.dsk"), "--disk2",
          disks->file("galaxy.dsk")},
         difference_lines, {}},
        {{"--galactic-disk", disks->file("galaxy.po"), "--player-disk", disks->file("master.po"), "--po"},
         difference_lines, {}},
        {join({"--no-mon-files"}, sample_disks()), "", {0}},
        {join({"--ignore-diff"}, sample_disks()), difference_lines, {19}},
        {join({"-t"}, sample_disks()), difference_lines, {0, 2, 4, 8, 12}},
        {join({"--time-doors", "--no-mon-files", "-n"}, sample_disks()), "", {0, 2, 4, 8, 12}},
        {join({"-n"}, sample_disks()), difference_lines, all},
        {join({"-B"}, sample_disks()), difference_lines, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        clear_work();
        const RunResult result = run(c.arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, c.output);
        const auto images = written();
        ASSERT_EQ(images.size(), 31u);
        EXPECT_EQ(differing(sharp_images(), images), c.changed);
        // The size holds for the -B case too: a single blur changes the pixels but keeps 4 bits
        // each and the palette.
        EXPECT_EQ(fs::file_size(work.file("u2.X.bmp")), sharp_file_size);
    }
}

TEST_F(TolbernTest, BlurTwiceWritesCompositeColour) {
    // The short and the long form count together, and a third one still gives the composite
    // picture.
    const RunResult result = run(join({"-B", "--blur", "-B"}, sample_disks()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, difference_lines);
    ASSERT_EQ(written().size(), 31u);
    for (const MapEntry& entry : map_catalogue) {
        SCOPED_TRACE(entry.bmp_name);
        ASSERT_EQ(fs::file_size(work.file(entry.bmp_name)), composite_file_size);
    }
    const Bytes mercury = read_whole_file(work.file("u2.Mercury.bmp"));
    // Pixels that start right after the headers mean that there is no palette.
    EXPECT_EQ(get_le32(mercury.data() + 10), 54u);
    EXPECT_EQ(get_le16(mercury.data() + 28), 24);
    // Every odd line repeats the even line above it (stored bottom-up).
    const size_t row = 1792 * 3;
    for (size_t y = 0; y < 2048; y += 2) {
        // Line y is stored as row 2047 - y, so the line below it on the screen comes one row
        // earlier in the file. For y = 0 that compares the last stored row with the one before it;
        // for y = 2046 it compares rows 1 and 0, which stays within the pixels.
        const auto top = mercury.begin() + static_cast<std::ptrdiff_t>(54 + (2047 - y) * row);
        ASSERT_TRUE(std::equal(top, top + static_cast<std::ptrdiff_t>(row), top - static_cast<std::ptrdiff_t>(row))) << y;
    }
    // An all-black picture would pass the comparison of lines, so a fair share of the bytes must
    // be lit.
    EXPECT_GT(std::count_if(mercury.begin() + 54, mercury.end(), [](uint8_t b) { return b != 0; }), 100000);
}

TEST_F(TolbernTest, ShapeBitmapKeepsItsOwnColours) {
    // An 8-bit sheet of 4 x 4 tiles whose pixels are their tile numbers.
    MapImage sheet;
    sheet.width = 64;
    sheet.height = 16;
    sheet.bit_count = 8;
    sheet.data_size = 64 * 16;
    ASSERT_TRUE(sheet.pixels.resize(64 * 16));
    for (uint32_t y = 0; y < 16; ++y) {
        // The sheet has 16 tiles across and 4 down. Pixel (9, 5) lies in tile 5 / 4 * 16 + 9 / 4 =
        // 18 and gets that value, so a pixel of a finished map tells which tile was drawn.
        for (uint32_t x = 0; x < 64; ++x) sheet.pixels[y * 64 + x] = static_cast<uint8_t>(y / 4 * 16 + x / 4);
    }
    Bytes palette(1024);
    // Entries are stored blue, green, red, unused; entry i gets green i, which makes all 256
    // colours different.
    for (int i = 0; i < 256; ++i) palette[static_cast<size_t>(4 * i + 1)] = static_cast<uint8_t>(i);
    // `palette` has to stay alive until the file is written, as the sheet only points to its data.
    sheet.palette = palette.data();
    ASSERT_EQ(write_bitmap_file(io.file("sheet.bmp").c_str(), sheet, 1), 0);

    const RunResult plain = run(join({"--no-mon-files", "-s", io.file("sheet.bmp")}, sample_disks()));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.output, "");
    const auto images = written();
    clear_work();
    // Blurring belongs to the shapes read from disk: with a sheet from a file, even two -B must
    // leave the images unchanged.
    const RunResult blurred = run(join({"--no-mon-files", "-B", "-B", "--shape", io.file("sheet.bmp")}, sample_disks()));
    EXPECT_EQ(blurred.status, 0);
    EXPECT_EQ(written(), images);

    // Each map cell shows its tile: code / 4.
    FilePtr file = open_file(work.file("u2.Mars.bmp").c_str(), "rb");
    ASSERT_TRUE(file);
    BitmapHeader header;
    std::vector<uint8_t> read_palette;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(read_bitmap(file.get(), header, &read_palette, &pixels, 0), 0);
    // 64 cells of 4 pixels: the size of a map follows the sheet's tiles, not the 28 x 32 of the
    // disk's shapes.
    EXPECT_EQ(header.width, 256u);
    EXPECT_EQ(header.bit_count, 8);
    // Mars is entry 16 of the catalogue.
    const Bytes codes = make_map_codes(16);
    for (int cell = 0; cell < 4096; ++cell) {
        // Looks at the first pixel of each cell. Cell 65 is column 1 of row 1, so its pixel is 1 *
        // 4 * 256 + 1 * 4 = 1028. Codes go up to 255, and 255 / 4 = 63 is the last tile of the
        // sheet. --no-mon-files matters here, since a monster drawn over a cell would show another
        // tile.
        ASSERT_EQ(pixels[static_cast<size_t>((cell / 64) * 4 * 256 + (cell % 64) * 4)], codes[cell] / 4) << cell;
    }
}

TEST_F(TolbernTest, CommandLineErrors) {
    // Compared byte for byte, so a change to the program's help text has to be made here too,
    // spacing and spelling included.
    const std::string usage =
        "usage: tolbern [options]\n"
        "option:\n"
        "        -d1|--disk1|--player-disk   DISK-IMG\n"
        "                                specify player master disk\n"
        "                                read 'U2Master.dsk' if not specified\n"
        "        -d2|--disk2|--galactic-disk DISK-IMG\n"
        "                                specify gatactic disk\n"
        "                                read 'U2Galaxy.dsk' if not specified\n"
        "        --do|--po               specify sector order of disk image\n"
        "                                    --do    DOS 3.3 order (default)\n"
        "                                    --po    ProDOS order\n"
        "           --auto-order         find the sector order of plain images\n"
        "                                (DOS 3.3 first, then ProDOS) and name it\n"
        "        -B|--blur               blur graphics\n"
        "        -s|--shape SHAPES-BMP   read shape data from specified file\n"
        "        -n|--no-npcs            draw no NPCs/monsters\n"
        "           --no-mon-files       not use NPCs/monsters data files\n"
        "           --ignore-diff        ignore difference of map and mon data\n"
        "                                use mon data\n"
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
    // Arguments are taken from left to right and the first bad one ends the run: "-x" before
    // "--help" gives the error and no usage text. The case of a letter counts, so "-b" is not
    // "-B". The run without arguments fails because `work` is empty and holds neither default
    // disk.
    struct Case {
        Words arguments;
        std::string output;
    } cases[] = {
        {{"-?"}, usage},
        {{"-n", "--help"}, usage},
        {{"maps"}, "error: illegal parameter 'maps'\n"},
        {{"-x", "--help"}, "error: unknown option '-x'\n"},
        {{"-b"}, "error: unknown option '-b'\n"},
        {{"--Help"}, "error: unknown option '--Help'\n"},
        {{"-d1"}, "error: no disk image filename\n"},
        {{"-n", "--galactic-disk"}, "error: no disk image filename\n"},
        {{"-s"}, "error: no shape bitmap filename\n"},
        {{"-s", "missing.bmp"}, "error: open 'missing.bmp'\nerror: read shape bitmap 'missing.bmp'\n"},
        {{}, "open error 'U2Master.dsk'\nerror: read disk image 'U2Master.dsk'\nerror: read shapes from disk image\n"},
        // A value is taken as it stands, even when it begins with "-".
        {{"--player-disk", "-n"}, "open error '-n'\nerror: read disk image '-n'\nerror: read shapes from disk image\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const RunResult result = run(c.arguments);
        // Asking for help ends with status 1 as well.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
    }
    EXPECT_TRUE(written().empty());
}

TEST_F(TolbernTest, DiskFaultsAndTheirMessages) {
    // Every case writes its image to this one path, so the expected messages can be put together
    // from it before any file exists.
    const std::string master = io.file("U2Master.dsk");
    const std::string galaxy = disks->file("galaxy.dsk");
    // Builds a fresh player disk, lets `change` alter it and returns it as an image, so no case
    // sees the changes of another.
    auto player_disk = [](auto change) {
        SampleDisk disk = make_player_disk();
        change(disk);
        return build_dos33_image(disk, SectorOrder::dos);
    };
    const Bytes full = build_dos33_image(make_player_disk(), SectorOrder::dos);
    struct Case {
        const char* what;
        Bytes image;
        std::string output;
    } cases[] = {
        {"no MON 03",
         player_disk([](SampleDisk& disk) { disk.files.erase(disk.files.begin() + file_index(disk, "MON 03")); }),
         "file not found 'MON 03'\nerror: read disk image '" + master + "/MON 03'\nerror: read image file '" + galaxy +
             "'\n"},
        {"MAP 00 says 4,000 bytes",
         player_disk([](SampleDisk& disk) {
             // The file keeps its 4096 bytes of codes but its recorded length says 4000, which the
             // message repeats as 0xFA0. It is the recorded length that the program goes by.
             disk.files[static_cast<size_t>(file_index(disk, "MAP 00"))] = make_binary_file("MAP 00", make_map_codes(0), 4000);
         }),
         "file size mismatch 'MAP 00' 4000 != 4096\nerror: read disk image '" + master +
             "/MAP 00' size=0xFA0\nerror: read image file '" + galaxy + "'\n"},
        {"no SHAPES",
         player_disk([](SampleDisk& disk) { disk.files.erase(disk.files.begin() + file_index(disk, "SHAPES")); }),
         "file not found 'SHAPES'\nerror: can't get file '" + master +
             "/SHAPES'\nerror: read shapes from disk image\n"},
        {"73,727 bytes", Bytes(full.begin(), full.begin() + 73727),
         "disk image size error\ncan't get catalog '" + master + "'\nerror: read disk image '" + master +
             "'\nerror: read shapes from disk image\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_whole_file(master, c.image);
        const RunResult result = run({"-d1", master, "-d2", galaxy});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
        // Both disks are read before the first map is written, so a fault in either leaves no
        // partial set behind.
        EXPECT_TRUE(written().empty());
    }

    // The galactic disk fails to open after the player disk opened well.
    const std::string missing = io.file("none.dsk");
    const RunResult result = run({"-d1", disks->file("master.dsk"), "-d2", missing});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "open error '" + missing + "'\nerror: read disk image '" + missing +
                                 "'\nerror: read image file '" + missing + "'\n");
}

TEST_F(TolbernTest, EveryImageFormWritesTheSameMaps) {
    const Bytes master = build_dos33_image(make_player_disk(), SectorOrder::dos);
    const Bytes galaxy = build_dos33_image(make_galactic_disk(), SectorOrder::dos);
    struct Case {
        const char* extension;
        // Between them the two disks cover both WOZ versions, and 2MG files that hold
        // ProDOS-ordered sectors on one side and nibbles on the other.
        Bytes master, galaxy;
    } cases[] = {
        {"nib", build_nib_image(master), build_nib_image(galaxy)},
        {"woz", build_woz_image(master, 1), build_woz_image(galaxy, 2)},
        {"2mg", build_two_img(to_prodos_order(master), 1), build_two_img(build_nib_image(galaxy), 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        clear_work();
        const std::string d1 = io.file(std::string("m.") + c.extension);
        const std::string d2 = io.file(std::string("g.") + c.extension);
        write_whole_file(d1, c.master);
        write_whole_file(d2, c.galaxy);
        // The order options do not matter to these forms.
        const RunResult result = run({"--auto-order", "-d1", d1, "-d2", d2});
        EXPECT_EQ(result.status, 0);
        // No "sector order" line appears despite --auto-order, as only plain images leave their
        // order open.
        EXPECT_EQ(result.output, difference_lines);
        EXPECT_EQ(written(), sharp_images());
    }
}

TEST_F(TolbernTest, DisksWithOtherMarksWriteTheSameMaps) {
    const Bytes master = build_dos33_image(make_player_disk(), SectorOrder::dos);
    const Bytes galaxy = build_dos33_image(make_galactic_disk(), SectorOrder::dos);
    // Gives the sector fields other marks than the standard ones, so the reader has to find them
    // by their structure and says so each time it opens a disk.
    const NibbleLayout layout = protected_layout();
    struct Case {
        const char* extension;
        Bytes master, galaxy;
    } cases[] = {
        {"nib", build_nib_image(master, {}, layout), build_nib_image(galaxy, {}, layout)},
        {"woz", build_woz_image(master, 1, {}, layout), build_woz_image(galaxy, 2, {}, layout)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        clear_work();
        const std::string d1 = io.file(std::string("m.") + c.extension);
        const std::string d2 = io.file(std::string("g.") + c.extension);
        write_whole_file(d1, c.master);
        write_whole_file(d2, c.galaxy);
        const RunResult result = run({"-d1", d1, "-d2", d2});
        EXPECT_EQ(result.status, 0);
        // The player disk is read twice: for the shapes, then for its maps.
        const std::string found = "sector fields found by their structure on 35 tracks '";
        EXPECT_EQ(result.output, found + d1 + "'\n" + found + d1 + "'\n" + found + d2 + "'\n" + difference_lines);
        EXPECT_EQ(written(), sharp_images());
    }
}

TEST_F(TolbernTest, FloptoolWozOfTheSampleDisksWritesTheSameMaps) {
    // The other tests read images made by the test support code; this one reads WOZ files made by
    // a separate program, which may not be installed.
    if (!have_floptool()) GTEST_SKIP() << "floptool (mame-tools) is not installed";
    ASSERT_TRUE(floptool_convert("a2_16sect_dos", "woz", disks->file("master.dsk"), io.file("master.woz")));
    ASSERT_TRUE(floptool_convert("a2_16sect_prodos", "woz", disks->file("galaxy.po"), io.file("galaxy.woz")));
    // --po is given although the player disk was converted from a DOS-ordered file: a WOZ image
    // holds the tracks themselves, so the option must not matter.
    const RunResult result = run({"--po", "-d1", io.file("master.woz"), "-d2", io.file("galaxy.woz")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, difference_lines);
    EXPECT_EQ(written(), sharp_images());
}

TEST_F(TolbernTest, AutoOrderNamesTheOrderOfEachPlainImage) {
    for (const char* extension : {"po", "dsk"}) {
        SCOPED_TRACE(extension);
        clear_work();
        const std::string order = std::string(extension) == "po" ? "ProDOS" : "DOS 3.3";
        const std::string master = disks->file(std::string("master.") + extension);
        const std::string galaxy = disks->file(std::string("galaxy.") + extension);
        // --po is not passed for the "po" files, so the order has to be found from the contents.
        const RunResult result = run(join({"--auto-order"}, sample_disks(extension)));
        EXPECT_EQ(result.status, 0);
        // The player disk is read twice: for the shapes, then for its maps.
        const std::string line = "sector order: " + order + " '";
        EXPECT_EQ(result.output, line + master + "'\n" + line + master + "'\n" + line + galaxy + "'\n" + difference_lines);
        EXPECT_EQ(written(), sharp_images());
    }
}

TEST_F(TolbernTest, DamagedNibbleImagesAndTheirMessages) {
    const Bytes master = build_dos33_image(make_player_disk(), SectorOrder::dos);
    const Bytes galaxy = build_dos33_image(make_galactic_disk(), SectorOrder::dos);
    // The name is the same for WOZ, NIB and plain images, so their form can't be told from the
    // extension.
    const std::string d1 = io.file("master.img");
    const std::string d2 = io.file("galaxy.img");
    Bytes bad_crc = build_woz_image(master, 2);
    // Flips one bit behind the 12-byte header and leaves the stored checksum as it was. The
    // message must then show the good image's value as the stored one and the damaged image's as
    // the computed one.
    bad_crc[30] ^= 0x20;
    NibbleFaults no_catalog_track;
    // Track 17 holds the catalog. The messages print it in hex as 11, and sector 15 of the case
    // below as 0F.
    no_catalog_track.missing_tracks = {17};
    NibbleFaults bad_catalog_sector;
    bad_catalog_sector.bad_data_checksums = {{17, 15}};
    const std::string found = "sector fields found by their structure on 35 tracks '" + d1 + "'\n";
    Bytes outside = build_two_img(galaxy, 0);
    outside[24] = 0x41;  // data offset 65: the data's end lies one byte past the file's
    const std::string shapes_failed = "error: read disk image '" + d1 + "'\nerror: read shapes from disk image\n";
    // When the catalog can't be read, the run goes on to look for its first file and reports that
    // as not found, after the line that names the real damage.
    const std::string no_shapes = "file not found 'SHAPES'\nerror: can't get file '" + d1 +
                                  "/SHAPES'\nerror: read shapes from disk image\n";
    struct Case {
        const char* what;
        // Each case damages one disk and leaves the other good. In the last it is the galactic
        // disk, which is opened only after the player disk has been read.
        Bytes master, galaxy;
        std::string output;
    } cases[] = {
        {"WOZ with a bad CRC", bad_crc, galaxy,
         "WOZ CRC32 " + crc_text(build_woz_image(master, 2)) + " does not match the data's " + crc_text(bad_crc) +
             " '" + d1 + "'\n" + shapes_failed},
        {"WOZ without the catalog track", build_woz_image(master, 2, no_catalog_track), galaxy,
         "track 11 is not in the image '" + d1 + "'\n" + no_shapes},
        {"NIB with a bad catalog sector", build_nib_image(master, bad_catalog_sector), galaxy,
         "track/sector (11/0F): data field checksum error '" + d1 + "'\n" + no_shapes},
        {"WOZ of other marks with a bad catalog sector",
         build_woz_image(master, 2, bad_catalog_sector, protected_layout()), galaxy,
         "track/sector (11/0F): data field checksum error '" + d1 + "'\n" + found + no_shapes},
        {"2MG data outside the file", master, outside,
         "2MG data (offset 65, length 143360) lies outside the file (143424 bytes) '" + d2 +
             "'\nerror: read disk image '" + d2 + "'\nerror: read image file '" + d2 + "'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_whole_file(d1, c.master);
        write_whole_file(d2, c.galaxy);
        const RunResult result = run({"-d1", d1, "-d2", d2});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, c.output);
        EXPECT_TRUE(written().empty());
    }
}

TEST_F(TolbernTest, CatalogThatLoopsBackIsReadToItsEnd) {
    SampleDisk looping = make_galactic_disk();
    // The chain of catalog sectors leads back into itself. The reader has to notice this and stop,
    // with every file found as usual.
    looping.loop_catalog = true;
    write_whole_file(io.file("galaxy.dsk"), build_dos33_image(looping, SectorOrder::dos));
    const RunResult result = run({"-d1", disks->file("master.dsk"), "-d2", io.file("galaxy.dsk")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, difference_lines);
    EXPECT_EQ(written(), sharp_images());
}

TEST_F(TolbernTest, AsksBeforeOverwriting) {
    ASSERT_EQ(run(join({"--no-mon-files"}, sample_disks())).status, 0);
    // The answer is not echoed, so the error follows the question on the same line. The run ends
    // at the first map and does not ask about the other 30.
    const std::string refused =
        "'u2.Legends.bmp' already exists\noverwrite ? (Y or N): error: write bitmap file 'u2.Legends.bmp'\n";
    // A refusal, an unclear answer followed by a refusal, and the end of the input all come out
    // alike. The question is not printed again after "what?".
    for (const char* input : {"n\n", "what?\nN\n", ""}) {
        SCOPED_TRACE(input);
        const RunResult result = run(join({"--no-mon-files"}, sample_disks()), input);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, refused);
    }

    std::string yes;
    std::string questions;
    for (const MapEntry& entry : map_catalogue) {
        // One answer for each map, as a "y" holds for a single file. The questions are expected in
        // catalogue order, the order in which the maps are written.
        yes += "y\n";
        questions += std::string("'") + entry.bmp_name + "' already exists\noverwrite ? (Y or N): ";
    }
    RunResult result = run(join({"--no-mon-files"}, sample_disks()), yes);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, questions);

    // Runs with no input at all, so a question would end it with status 1.
    result = run(join({"--overwrite", "--no-mon-files"}, sample_disks()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
}

}  // namespace
