// The real ostrune binary on the sample release, each
// test in a fresh temporary folder: "game" holds the release, "run" is the
// current directory the maps are written to.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "base/file.h"
#include "catalogue.h"
#include "disk/fat12.h"
#include "floppy_image.h"
#include "hfe_writer.h"
#include "image/bitmap.h"
#include "pc_sample.h"
#include "outside_decoders.h"
#include "program_under_test.h"
#include "test_files.h"
#include "track_writers.h"

using namespace pc;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t map_file_size = 524406;  // 54 + 64 palette + 1024 rows of 512 bytes

// The difference lines of the sample release, in catalogue order (the
// places the sample's monster tables disagree with its maps).
const std::string difference_lines =
    "MAPX00[ 3] (12,40) 01:1 -> 20:0/01:0 Legends\n"
    "MAPX23[ 5] (31,57) 10:0 -> 12:0/05:0 B.C. British's Castle\n"
    "MAPG30[ 1] (40,10) 04:0 -> 21:0/04:0 Mars\n"
    "MAPG41[ 2] (20,21) 11:1 -> 16:0/05:0 Jupiter Village\n"
    "MAPG93[ 0] ( 7, 9) 05:2 -> 26:3/05:0 X Ozy's Palace\n";

// Tiles of the sample's tile set that the checks below look for.
constexpr int grass = 1, brick = 5, merchant = 17, fighter = 22, orc = 32, time_door = 48;

const std::string usage_text =
    "usage: ostrune [options] [DATA-PATH]\n"
    "option:\n"
    "           --cga                read CGA version shapes\n"
    "           --ega                read EGA version shapes (default)\n"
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
    "\n"
    "read map data from current directory if not specified\n";

// ostrune itself, or its Windows build under wine.
std::string ostrune_program() { return e2e::program(OSTRUNE_PATH); }

using Outcome = e2e::RunResult;

class Ostrune : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(game_);
        fs::create_directories(run_);
        ASSERT_EQ(write_sample_release(game_.string(), shapes_.c_str()), 0);
    }

    // Runs ostrune in `directory` (the run folder by default) with `input` as
    // its whole standard input.
    Outcome ostrune(const std::vector<std::string>& arguments, const std::string& input = "",
                    const std::string& program = ostrune_program(), const fs::path& directory = {}) const {
        return e2e::run_program(program, arguments, directory.empty() ? run_ : directory, input);
    }

    std::string game(const std::string& name = "") const { return join_path(game_.c_str(), name.c_str()); }
    std::string output(const std::string& name) const { return (run_ / name).string(); }

    // The names of the files in the run folder, sorted.
    std::vector<std::string> written() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(run_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Does cell (cx, cy) of a written 4-bit map show tile `tile` of the sample's tiles?
    bool shows_tile(const std::string& bmp_name, int cx, int cy, int tile) const {
        const Bytes map = read_whole_file(output(bmp_name));
        const Bytes tiles = read_whole_file(shapes_.string());
        if (map.size() != map_file_size || tiles.size() != 118 + 128 * 64) return false;
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                const int mx = cx * 16 + c, my = cy * 16 + r;
                const int tx = (tile % 16) * 16 + c, ty = (tile / 16) * 16 + r;
                if (nibble(map, 1024, 1024, mx, my) != nibble(tiles, 256, 64, tx, ty)) return false;
            }
        return true;
    }

    static int nibble(const Bytes& bmp, int width, int height, int x, int y) {
        const uint8_t byte = bmp[118 + static_cast<std::size_t>(height - 1 - y) * (width / 2) + x / 2];
        return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
    }

    TempDir temp_;
    fs::path game_ = temp_.path() / "game";
    fs::path run_ = temp_.path() / "run";
    fs::path shapes_ = temp_.path() / "shapes.bmp";
};

std::vector<std::string> all_map_names() {
    std::vector<std::string> names;
    for (const MapEntry& entry : map_catalogue) names.push_back(entry.bmp_name);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Ostrune, SampleReleaseIsCompleteAndDeterministic) {
    const fs::path again = temp_.path() / "again";
    ASSERT_EQ(write_sample_release(again.string(), nullptr), 0);
    std::vector<std::string> names = {"U2EGA.EXE", "ULTIMAII.EXE"};
    for (const MapEntry& entry : map_catalogue) {
        names.push_back(entry.map_file);
        names.push_back(entry.mon_file);
    }
    std::size_t files = 0;
    for (const auto& file : fs::directory_iterator(again)) files += file.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, names.size());
    for (const std::string& name : names) {
        const Bytes first = read_whole_file(game(name));
        EXPECT_EQ(first, read_whole_file((again / name).string())) << name;
        EXPECT_EQ(first.size(), name.starts_with("MAP") ? 4096u : name.starts_with("MON") ? 256u
                                : name == "U2EGA.EXE" ? 0xA710u + 0x2000u + 3000u : 0x7C40u + 0x1080u + 2000u)
            << name;
    }
}

TEST_F(Ostrune, RendersAllMapsOfTheSampleRelease) {
    const Outcome run = ostrune({game_.string()});
    EXPECT_EQ(run.output, difference_lines);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(written(), all_map_names());
    for (const MapEntry& entry : map_catalogue) EXPECT_EQ(fs::file_size(output(entry.bmp_name)), map_file_size);

    const Bytes legends = read_whole_file(output("u2.Legends.bmp"));
    EXPECT_EQ(get_le32(&legends[18]), 1024u);  // width
    EXPECT_EQ(get_le32(&legends[22]), 1024u);  // height
    EXPECT_EQ(get_le16(&legends[28]), 4);      // bit count
    EXPECT_EQ(get_le32(&legends[10]), 118u);   // pixels behind the 16-colour palette
    // The monster of the table stands where the map has grass.
    EXPECT_TRUE(shows_tile("u2.Legends.bmp", 12, 40, orc));
    // Jupiter Village trusts its map: the merchant stays.
    EXPECT_TRUE(shows_tile("u2.Jupiter.Village.bmp", 20, 21, merchant));
    EXPECT_TRUE(shows_tile("u2.Legends.bmp", 29, 56, grass));  // no time door without -t
}

TEST_F(Ostrune, AsksForEveryExistingFileInCatalogueOrder) {
    for (const MapEntry& entry : map_catalogue) write_whole_file(output(entry.bmp_name), Bytes{'o', 'l', 'd'});
    std::string expected;
    std::size_t line = 0;
    for (const MapEntry& entry : map_catalogue) {
        // A map's difference lines come while it is drawn, before its file is written.
        const std::string prefix = entry.map_file;
        while (line < difference_lines.size() && difference_lines.compare(line, prefix.size(), prefix) == 0) {
            const std::size_t end = difference_lines.find('\n', line) + 1;
            expected += difference_lines.substr(line, end - line);
            line = end;
        }
        expected += '\'';
        expected += entry.bmp_name;
        expected += "' already exists\noverwrite ? (Y or N): ";
    }
    // Other characters are passed over until an answer letter comes.
    std::string input;
    for (int i = 0; i < map_count; ++i) input += i % 2 ? "y\n" : "?Y\n";
    const Outcome run = ostrune({game_.string()}, input);
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(run.status, 0);
    for (const MapEntry& entry : map_catalogue) EXPECT_EQ(fs::file_size(output(entry.bmp_name)), map_file_size);
}

struct Refusal {
    const char* name;
    std::string input;
};

TEST_F(Ostrune, RefusingToOverwriteEndsTheRun) {
    for (const Refusal& refusal : {Refusal{"no", "n\n"}, Refusal{"end of input", ""}, Refusal{"no answer", "x\n"}}) {
        SCOPED_TRACE(refusal.name);
        fs::remove_all(run_);
        fs::create_directories(run_);
        write_whole_file(output("u2.Legends.bmp"), Bytes{'o', 'l', 'd'});
        const Outcome run = ostrune({game_.string()}, refusal.input);
        EXPECT_EQ(run.output, "MAPX00[ 3] (12,40) 01:1 -> 20:0/01:0 Legends\n"
                              "'u2.Legends.bmp' already exists\n"
                              "overwrite ? (Y or N): error: write bitmap file 'u2.Legends.bmp'\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(written(), std::vector<std::string>{"u2.Legends.bmp"});
        EXPECT_EQ(read_whole_file(output("u2.Legends.bmp")), (Bytes{'o', 'l', 'd'}));
    }
}

TEST_F(Ostrune, OverwriteReplacesWithoutAsking) {
    write_whole_file(output("u2.X.bmp"), Bytes{'o', 'l', 'd'});
    const Outcome run = ostrune({"--overwrite", game_.string()});
    EXPECT_EQ(run.output, difference_lines);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(fs::file_size(output("u2.X.bmp")), map_file_size);
}

// What the monster options draw at two places: the Legends orc that the map
// does not show, and the Jupiter Village merchant that a fighter slot
// contradicts before an agreeing slot (Jupiter Village trusts its map).
struct MonsterCase {
    std::vector<std::string> options;
    bool lines;  // difference lines printed
    int legends_tile, village_tile;
};

const MonsterCase monster_cases[] = {
    {{}, true, orc, merchant},
    {{"-n"}, true, grass, brick},
    {{"--ignore-diff"}, true, orc, fighter},
    {{"--ignore-diff", "--no-npcs"}, true, grass, brick},
    {{"--no-mon-files"}, false, grass, merchant},
    {{"--no-mon-files", "-n"}, false, grass, merchant},
};

TEST_F(Ostrune, MonsterOptions) {
    for (const MonsterCase& c : monster_cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> arguments = c.options;
        arguments.push_back("--overwrite");
        arguments.push_back(game_.string());
        const Outcome run = ostrune(arguments);
        EXPECT_EQ(run.output, c.lines ? difference_lines : "");
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(shows_tile("u2.Legends.bmp", 12, 40, c.legends_tile));
        EXPECT_TRUE(shows_tile("u2.Jupiter.Village.bmp", 20, 21, c.village_tile));
    }
}

TEST_F(Ostrune, IgnoreDiffChangesOnlyTheMapThatTrustsItself) {
    const Outcome plain = ostrune({game_.string()});
    ASSERT_EQ(plain.status, 0);
    const fs::path other = temp_.path() / "other";
    fs::create_directories(other);
    const Outcome ignoring = ostrune({"--ignore-diff", game_.string()}, "", ostrune_program(), other);
    ASSERT_EQ(ignoring.status, 0);
    for (const MapEntry& entry : map_catalogue) {
        const bool same = read_whole_file(output(entry.bmp_name)) == read_whole_file((other / entry.bmp_name).string());
        EXPECT_EQ(same, entry.trust_map == 0) << entry.bmp_name;
    }
}

TEST_F(Ostrune, TimeDoorsAppearOnTheFiveEraMapsOnly) {
    const Outcome plain = ostrune({game_.string()});
    ASSERT_EQ(plain.status, 0);
    const fs::path doors = temp_.path() / "doors";
    fs::create_directories(doors);
    const Outcome run = ostrune({"-t", game_.string()}, "", ostrune_program(), doors);
    EXPECT_EQ(run.output, difference_lines);
    ASSERT_EQ(run.status, 0);
    for (const MapEntry& entry : map_catalogue) {
        const bool same = read_whole_file(output(entry.bmp_name)) == read_whole_file((doors / entry.bmp_name).string());
        EXPECT_EQ(same, entry.era < 0) << entry.bmp_name;
    }
    fs::copy_file(doors / "u2.Legends.bmp", output("u2.Legends.bmp"), fs::copy_options::overwrite_existing);
    EXPECT_TRUE(shows_tile("u2.Legends.bmp", 29, 56, time_door));
    EXPECT_TRUE(shows_tile("u2.Legends.bmp", 35, 56, time_door));
}

TEST_F(Ostrune, CgaTilesUseTheFourCgaColours) {
    const Outcome run = ostrune({"--cga", game_.string()});
    EXPECT_EQ(run.output, difference_lines);
    ASSERT_EQ(run.status, 0);
    for (const MapEntry& entry : map_catalogue) {
        const Bytes map = read_whole_file(output(entry.bmp_name));
        ASSERT_EQ(map.size(), map_file_size) << entry.bmp_name;
        std::set<int> colours;
        for (std::size_t i = 118; i < map.size(); ++i) {
            colours.insert(map[i] >> 4);
            colours.insert(map[i] & 0x0F);
        }
        EXPECT_TRUE(std::includes(std::set<int>{0, 3, 5, 7}.begin(), std::set<int>{0, 3, 5, 7}.end(), colours.begin(),
                                  colours.end()))
            << entry.bmp_name;
        EXPECT_GE(colours.size(), 3u) << entry.bmp_name;
    }
}

// The sample's shape bitmap holds the EGA tiles with the PC palette, so
// reading the tiles from it gives the very same files.
TEST_F(Ostrune, ShapeBitmapOfTheSameTilesGivesTheSameMaps) {
    const Outcome plain = ostrune({game_.string()});
    ASSERT_EQ(plain.status, 0);
    const fs::path shaped = temp_.path() / "shaped";
    fs::create_directories(shaped);
    // The executables are not needed then.
    fs::remove(game("U2EGA.EXE"));
    const Outcome run = ostrune({"-s", shapes_.string(), game_.string()}, "", ostrune_program(), shaped);
    EXPECT_EQ(run.output, difference_lines);
    ASSERT_EQ(run.status, 0);
    for (const MapEntry& entry : map_catalogue)
        EXPECT_EQ(read_whole_file(output(entry.bmp_name)), read_whole_file((shaped / entry.bmp_name).string()))
            << entry.bmp_name;
}

TEST_F(Ostrune, TrueColourShapeBitmapFromImageMagick) {
    if (e2e::magick().empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string shapes24 = temp_.file("shapes24.bmp");
    ASSERT_TRUE(e2e::run_magick({shapes_.string(), "-type", "TrueColor", "BMP3:" + shapes24}));

    const Outcome run = ostrune({"--shape", shapes24, game_.string()});
    EXPECT_EQ(run.output, difference_lines);
    ASSERT_EQ(run.status, 0);
    const Bytes legends = read_whole_file(output("u2.Legends.bmp"));
    ASSERT_EQ(legends.size(), 54u + 1024u * 1024u * 3u);
    EXPECT_EQ(get_le16(&legends[28]), 24);
    // The top-left pixel of the Legends orc's cell has the colour of the
    // orc tile's top-left pixel in the 4-bit sheet.
    const Bytes tiles = read_whole_file(shapes_.string());
    const int index = nibble(tiles, 256, 64, (orc % 16) * 16, (orc / 16) * 16);
    const std::size_t pixel = 54 + static_cast<std::size_t>(1023 - 40 * 16) * 1024 * 3 + 12 * 16 * 3;
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(legends[pixel + channel], tiles[54 + index * 4 + channel]) << "channel " << channel;
}

TEST_F(Ostrune, ShapeBitmapIsOpenedOnlyWhenItDecides) {
    const Outcome missing = ostrune({"-s", "nothing.bmp", game_.string()});
    EXPECT_EQ(missing.output, "error: open 'nothing.bmp'\nerror: read shape bitmap 'nothing.bmp'\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(written().empty());

    // A later --ega takes the tiles back to the executable.
    const Outcome overruled = ostrune({"-s", "nothing.bmp", "--ega", game_.string()});
    EXPECT_EQ(overruled.output, difference_lines);
    EXPECT_EQ(overruled.status, 0);
}

TEST_F(Ostrune, UsageTextUnderAnyProgramName) {
    const std::string renamed = temp_.file(e2e::executable_name("u2maps"));
    fs::copy_file(ostrune_program(), renamed);
    for (const auto& arguments : {std::vector<std::string>{"--help", game_.string()},
                                  std::vector<std::string>{game_.string(), "-?", "-x"}}) {
        const Outcome run = ostrune(arguments, "", renamed);
        EXPECT_EQ(run.output, usage_text);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(written().empty());
    }
}

// Command-line errors come before any file is opened: the game sits in the
// current directory, and still nothing but the error is printed or written.
TEST_F(Ostrune, CommandLineErrorsOpenNothing) {
    const struct {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{".", "other"}, "error: illegal parameter 'other'\n"},
        {{"-x"}, "error: unknown option '-x'\n"},
        {{"-"}, "error: unknown option '-'\n"},
        {{"--overwrite", "-s"}, "error: no shape bitmap filename\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const Outcome run = ostrune(c.arguments, "", ostrune_program(), game_);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.status, 1);
        for (const MapEntry& entry : map_catalogue) EXPECT_FALSE(fs::exists(game(entry.bmp_name)));
    }
}

// A damage done to the sample release, and the messages it brings.
struct Damage {
    const char* file;
    std::size_t size;  // the file is cut to this size; 0 removes it
    std::vector<std::string> options;
    std::string output;  // with GAME/ standing for the game folder and its separator
};

const Damage damages[] = {
    {"U2EGA.EXE", 0, {}, "error: open 'GAME/U2EGA.EXE'\nerror: read shapes\n"},
    {"U2EGA.EXE", 50959, {}, "error: read 'GAME/U2EGA.EXE'\nerror: read shapes\n"},
    {"ULTIMAII.EXE", 0, {"--cga"}, "error: open 'GAME/ULTIMAII.EXE'\nerror: read shapes\n"},
    {"ULTIMAII.EXE", 36031, {"--cga"}, "error: read 'GAME/ULTIMAII.EXE'\nerror: read shapes\n"},
    {"MAPX00", 0, {}, "error: open 'GAME/MAPX00'\nerror: read map data 'MAPX00'\nerror: read map data\n"},
    {"MAPX00", 4095, {}, "error: read 'GAME/MAPX00'\nerror: read map data 'MAPX00'\nerror: read map data\n"},
    {"MONX22", 255, {}, "error: read 'GAME/MONX22'\nerror: read npc data 'MONX22'\nerror: read map data\n"},
    {"MONG93", 0, {}, "error: open 'GAME/MONG93'\nerror: read npc data 'MONG93'\nerror: read map data\n"},
    {"MONG93", 0, {"--no-mon-files"},
     "error: open 'GAME/MONG93'\nerror: read npc data 'MONG93'\nerror: read map data\n"},
};

TEST_F(Ostrune, DamagedReleases) {
    const std::string pristine = (temp_.path() / "pristine").string();
    fs::copy(game_, pristine);
    for (const Damage& damage : damages) {
        SCOPED_TRACE(std::string(damage.file) + " cut to " + std::to_string(damage.size));
        fs::remove_all(game_);
        fs::copy(pristine, game_);
        if (damage.size == 0) fs::remove(game(damage.file));
        else fs::resize_file(game(damage.file), damage.size);

        std::vector<std::string> arguments = damage.options;
        arguments.push_back(game_.string());
        const Outcome run = ostrune(arguments);
        std::string expected = damage.output;
        for (std::size_t at; (at = expected.find("GAME/")) != std::string::npos;) expected.replace(at, 5, game_.string() + e2e::separator());
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(written().empty());
    }
}

TEST_F(Ostrune, LongerDataFilesAreReadInPart) {
    for (const char* name : {"MAPX00", "MONX00"}) {
        Bytes bytes = read_whole_file(game(name));
        bytes.resize(bytes.size() + 100, 0xFF);
        write_whole_file(game(name), bytes);
    }
    const Outcome run = ostrune({game_.string()});
    EXPECT_EQ(run.output, difference_lines);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(shows_tile("u2.Legends.bmp", 12, 40, orc));
}

TEST_F(Ostrune, WithoutDataPathTheCurrentDirectoryIsRead) {
    fs::remove(game("MAPX03"));
    const Outcome failed = ostrune({}, "", ostrune_program(), game_);
    EXPECT_EQ(failed.output, "error: open 'MAPX03'\nerror: read map data 'MAPX03'\nerror: read map data\n");
    EXPECT_EQ(failed.status, 1);

    // An empty DATA-PATH is a directory too: the separator goes in front of the name.
    const Outcome empty = ostrune({""}, "", ostrune_program(), game_);
    EXPECT_EQ(empty.output, std::string("error: open '") + e2e::separator() + "U2EGA.EXE'\nerror: read shapes\n");
    EXPECT_EQ(empty.status, 1);
}

TEST_F(Ostrune, SeparatorIsAddedOnceWhateverThePathEndsWith) {
    const std::string trailing = game_.string() + path_separator;
    fs::remove(game("MONX41"));
    const Outcome run = ostrune({trailing});
    EXPECT_EQ(run.output, "error: open '" + trailing + e2e::separator() +
                              "MONX41'\nerror: read npc data 'MONX41'\nerror: read map data\n");
    EXPECT_EQ(run.status, 1);
}

// The tenth map cannot be written: a directory stands in its place.
TEST_F(Ostrune, WriteFailureKeepsTheMapsBeforeIt) {
    const std::string tenth = map_catalogue[9].bmp_name;
    fs::create_directories(output(tenth));
    const Outcome run = ostrune({"--overwrite", game_.string()});
    EXPECT_EQ(run.output, "MAPX00[ 3] (12,40) 01:1 -> 20:0/01:0 Legends\n"
                          "MAPX23[ 5] (31,57) 10:0 -> 12:0/05:0 B.C. British's Castle\n"
                          "error: open '" + tenth + "'\nerror: write bitmap file '" + tenth + "'\n");
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> expected;
    for (int i = 0; i <= 9; ++i) expected.push_back(map_catalogue[static_cast<std::size_t>(i)].bmp_name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written(), expected);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(fs::file_size(output(map_catalogue[static_cast<std::size_t>(i)].bmp_name)), map_file_size);
}

// A full disk: the writes fail, and the run must not count the map as written.
TEST_F(Ostrune, FullDiskIsAWriteFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    fs::create_symlink("/dev/full", output("u2.Legends.bmp"));
    const Outcome run = ostrune({"--overwrite", game_.string()});
    EXPECT_EQ(run.output, "MAPX00[ 3] (12,40) 01:1 -> 20:0/01:0 Legends\n"
                          "error: write_bitmap() - can't write bitmap data\n"
                          "error: write bitmap 'u2.Legends.bmp'\n"
                          "error: write bitmap file 'u2.Legends.bmp'\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(written(), std::vector<std::string>{"u2.Legends.bmp"});
}

// ---- the game on a floppy image -------------------------------------------

// mkfs.fat options for each floppy size, giving it the layout DOS 1 gave
// it (the layout its media byte stands for when there is no boot sector
// parameter block). The two smallest hold only some of the files.
struct FloppySize {
    int kilobytes;
    const char* options;
    bool whole_game;
    track_image::DiskGeometry geometry;
};
constexpr FloppySize floppy_sizes[] = {
    {160, "-g 1/8 -s 1 -r 64 -M 0xFE", false, {40, 1, 8, 512}},
    {180, "-g 1/9 -s 1 -r 64 -M 0xFC", false, {40, 1, 9, 512}},
    {320, "-g 2/8 -s 2 -r 112 -M 0xFF", true, {40, 2, 8, 512}},
    {360, "-g 2/9 -s 2 -r 112 -M 0xFD", true, {40, 2, 9, 512}},
    {720, "-g 2/9 -s 2 -r 112 -M 0xF9", true, {80, 2, 9, 512}},
    {1200, "-g 2/15 -s 1 -r 224 -M 0xF9", true, {80, 2, 15, 512}},
    {1440, "-g 2/18 -s 1 -r 224 -M 0xF0", true, {80, 2, 18, 512}},
};

// The forms that keep each track, written from the raw image by our
// writers, with floptool's name of each.
struct TrackForm {
    const char* name;
    const char* floptool;
    std::vector<uint8_t> (*write)(std::span<const uint8_t>, const track_image::DiskGeometry&,
                                  const track_image::TrackWriterOptions&);
};
const TrackForm track_forms[] = {
    {"game.imd", "imd", track_image::make_imd_image},
    {"plain.td0", "td0",
     [](std::span<const uint8_t> d, const track_image::DiskGeometry& g, const track_image::TrackWriterOptions& o) {
         return track_image::make_td0_image(d, g, false, o);
     }},
    {"lzhuf.td0", "td0",
     [](std::span<const uint8_t> d, const track_image::DiskGeometry& g, const track_image::TrackWriterOptions& o) {
         return track_image::make_td0_image(d, g, true, o);
     }},
};

// The maps the small floppies hold, and their --map selection.
constexpr int small_maps[] = {0, 1, 30};
const char* const small_selection = "1,2,31";

class OstruneImage : public Ostrune {
protected:
    // A floppy image made by mkfs.fat holding the game folder's files
    // (those of the small selection, without the executables, when not
    // `whole_game`). False when a tool fails.
    bool make_image(const FloppySize& size, const fs::path& image) const {
        std::error_code ignored;
        fs::remove(image, ignored);
        std::vector<std::string> mkfs = {"-C", "-S", "512", "-f", "2", "-R", "1", "-F", "12"};
        std::istringstream options(size.options);
        for (std::string word; options >> word;) mkfs.push_back(word);
        mkfs.push_back(image.string());
        mkfs.push_back(std::to_string(size.kilobytes));
        if (e2e::run_program("mkfs.fat", mkfs, temp_.path()).status != 0) return false;
        std::vector<std::string> mcopy = {"-i", image.string()};
        if (size.whole_game) {
            for (const auto& entry : fs::directory_iterator(game_))
                if (entry.path().filename() != "shapes.bmp") mcopy.push_back(entry.path().string());
        } else {
            for (int map : small_maps) {
                mcopy.push_back(game(map_catalogue[map].map_file));
                mcopy.push_back(game(map_catalogue[map].mon_file));
            }
        }
        mcopy.push_back("::/");
        return e2e::run_program("mcopy", mcopy, temp_.path()).status == 0;
    }

    // The arguments that read the game from `path`.
    static std::vector<std::string> arguments(const FloppySize& size, const std::string& path) {
        if (size.whole_game) return {path};
        return {"--map", small_selection, "-s", "shapes.bmp", path};
    }

    // The files a run wrote into `directory`, by name.
    static std::map<std::string, Bytes> maps_in(const fs::path& directory) {
        std::map<std::string, Bytes> maps;
        for (const auto& entry : fs::directory_iterator(directory))
            maps[entry.path().filename().string()] = read_whole_file(entry.path().string());
        return maps;
    }

    // Sets a 16-bit field of the boot sector.
    static void poke16(const fs::path& image, std::size_t at, int value) {
        Bytes bytes = read_whole_file(image.string());
        bytes[at] = static_cast<uint8_t>(value);
        bytes[at + 1] = static_cast<uint8_t>(value >> 8);
        write_whole_file(image.string(), bytes);
    }

    static bool have_tools() {
        return e2e::have_program("mkfs.fat") && e2e::have_program("mcopy");
    }

    fs::path image_ = temp_.path() / "game.img";
};

TEST_F(OstruneImage, EveryFloppySizeDrawsTheMapsOfTheFolder) {
    if (!have_tools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    // The reference runs on the folder: all maps, and the small selection.
    fs::copy_file(shapes_, run_ / "shapes.bmp");
    const fs::path whole_run = temp_.path() / "whole-run";
    const fs::path small_run = temp_.path() / "small-run";
    for (const fs::path& folder : {whole_run, small_run}) {
        fs::create_directories(folder);
        fs::copy_file(shapes_, folder / "shapes.bmp");
    }
    const Outcome whole = ostrune({game_.string()}, "", ostrune_program(), whole_run);
    ASSERT_EQ(whole.status, 0) << whole.output;
    const Outcome small = ostrune(arguments(floppy_sizes[0], game_.string()), "", ostrune_program(), small_run);
    ASSERT_EQ(small.status, 0) << small.output;
    const auto whole_maps = maps_in(whole_run);
    const auto small_maps_written = maps_in(small_run);
    const bool floptool = e2e::have_program("floptool");
    for (const FloppySize& size : floppy_sizes) {
        SCOPED_TRACE(size.kilobytes);
        ASSERT_TRUE(make_image(size, image_));
        // With the boot sector's parameters, then (for the sizes DOS 1 knew)
        // without them, from the media byte.
        for (bool without_bpb : {false, true}) {
            if (without_bpb && size.kilobytes > 360) continue;
            if (without_bpb) {
                Bytes bytes = read_whole_file(image_.string());
                std::fill(bytes.begin(), bytes.begin() + 62, uint8_t{0});
                write_whole_file(image_.string(), bytes);
            }
            for (const auto& entry : fs::directory_iterator(run_))
                if (entry.path().filename() != "shapes.bmp") fs::remove(entry.path());
            const Outcome run = ostrune(arguments(size, image_.string()));
            EXPECT_EQ(run.status, 0) << without_bpb;
            EXPECT_EQ(run.output, size.whole_game ? whole.output : small.output) << without_bpb;
            EXPECT_TRUE(maps_in(run_) == (size.whole_game ? whole_maps : small_maps_written)) << without_bpb;
        }
        // The same disk as IMD and TD0: floptool reads them back to the
        // same sectors (checked on the smallest and the largest disk), and
        // ostrune draws the same maps.
        const Bytes raw = read_whole_file(image_.string());
        for (const TrackForm& form : track_forms) {
            SCOPED_TRACE(form.name);
            const fs::path image = temp_.path() / form.name;
            write_whole_file(image.string(), form.write(raw, size.geometry, {}));
            if (floptool && (size.kilobytes == 160 || size.kilobytes == 1440)) {
                const fs::path back = temp_.path() / "floptool.img";
                fs::remove(back);
                const auto converted = e2e::run_program(
                    "floptool", {"flopconvert", form.floptool, "pc", image.string(), back.string()}, temp_.path());
                EXPECT_EQ(converted.status, 0);
                EXPECT_TRUE(fs::exists(back) && read_whole_file(back.string()) == raw) << "floptool reads otherwise";
            }
            for (const auto& entry : fs::directory_iterator(run_))
                if (entry.path().filename() != "shapes.bmp") fs::remove(entry.path());
            const Outcome run = ostrune(arguments(size, image.string()));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, size.whole_game ? whole.output : small.output);
            EXPECT_TRUE(maps_in(run_) == (size.whole_game ? whole_maps : small_maps_written));
        }
    }
    if (!floptool) GTEST_SKIP() << "floptool (mame-tools) missing: the IMD and TD0 images were not checked against it";
}

TEST_F(OstruneImage, MissingFilesAndFalseBootSectors) {
    if (!have_tools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    const FloppySize& size = floppy_sizes[3];  // 360 KB
    const std::string image = image_.string();
    const std::string sep(1, e2e::separator());
    ASSERT_TRUE(make_image(size, image_));
    ASSERT_EQ(e2e::run_program("mdel", {"-i", image, "::MAPX00"}, temp_.path()).status, 0);
    // The same messages as from a folder without the file.
    Outcome run = ostrune({image});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "error: open '" + image + sep + "MAPX00'\nerror: read map data 'MAPX00'\nerror: read map data\n");

    struct Case {
        std::size_t at;
        int value;
        std::string why;
    };
    const Case cases[] = {
        {19, 1440, "the boot sector says 1440 sectors of 512 bytes, the image holds 368640 bytes"},
        {24, 18, "the boot sector says 2 heads of 18 sectors, a 360 KB disk has 2 of 9"},
        {22, 600, "the boot sector puts the data area at sector 1208 of 720"},
        {14, 800, "the boot sector puts the data area at sector 811 of 720"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        ASSERT_TRUE(make_image(size, image_));
        poke16(image_, c.at, c.value);
        run = ostrune({image});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "error: unsupported image '" + image + "': " + c.why + "\nerror: read shapes\n");
    }
    // Not a floppy's size.
    write_whole_file(image, Bytes(1000, 'x'));
    run = ostrune({image});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "error: unsupported image '" + image +
                              "': 1000 bytes: not a floppy of 160, 180, 320, 360, 720, 1200 or 1440 KB\n"
                              "error: read shapes\n");
    EXPECT_TRUE(written().empty());
}

// A mark an IMD or TD0 image gives a sector a file read lies on is reported
// once, the sector read as the image holds it; a marked free sector is no
// concern; a sector missing from its track refuses the image.
TEST_F(OstruneImage, TrackImagesReportMarkedSectorsAndRefuseMissingOnes) {
    if (!have_tools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    const FloppySize& size = floppy_sizes[3];  // 360 KB
    ASSERT_TRUE(make_image(size, image_));
    const Bytes raw = read_whole_file(image_.string());
    // The first sector of MAPX00 and a free one, from the disk's FAT.
    fat12::DiskImage disk;
    fat12::DiskFormat layout{};
    std::string why;
    PageBuffer bytes(raw.begin(), raw.end());
    ASSERT_EQ(find_floppy_layout(bytes, layout, why), 0) << why;
    ASSERT_EQ(fat12::attach_disk_data(disk, std::move(bytes), 0, layout), 0);
    const int64_t entry = fat12::find_root_entry(disk, "MAPX00", 1);
    ASSERT_GE(entry, 0);
    const int map_sector = fat12::cluster_to_sector(disk, fat12::get_dir_entry(disk, entry).first_cluster);
    int free_sector = -1;
    for (int32_t cluster = disk.cluster_count + 1; cluster >= 2 && free_sector < 0; --cluster)
        if (fat12::fat_next(disk, cluster) == 0) free_sector = fat12::cluster_to_sector(disk, cluster);
    ASSERT_GE(free_sector, 0);
    const track_image::DiskGeometry& g = size.geometry;
    const auto at = [&](int sector, int mark) {
        return track_image::SectorChange{sector / (g.heads * g.sectors_per_track), sector / g.sectors_per_track % g.heads,
                                         sector % g.sectors_per_track + 1, mark};
    };
    const auto chs = [&](int sector) {
        const track_image::SectorChange c = at(sector, 0);
        return "cylinder " + std::to_string(c.cylinder) + " head " + std::to_string(c.head) + " sector " +
               std::to_string(c.sector);
    };
    const Outcome plain = ostrune({image_.string()});
    ASSERT_EQ(plain.status, 0);
    const auto plain_maps = maps_in(run_);
    const int root = layout.root_dir_start;
    for (const TrackForm& form : track_forms) {
        SCOPED_TRACE(form.name);
        const std::string image = (temp_.path() / form.name).string();
        track_image::TrackWriterOptions options;
        options.changes = {at(root, track_image::mark_data_error), at(map_sector, track_image::mark_deleted),
                           at(free_sector, track_image::mark_unavailable)};
        write_whole_file(image, form.write(raw, g, options));
        for (const auto& file : fs::directory_iterator(run_)) fs::remove(file.path());
        const Outcome run = ostrune({image});
        EXPECT_EQ(run.status, 0);
        // The root directory is read for the tiles first, MAPX00 later.
        EXPECT_EQ(run.output, chs(root) + ": data error '" + image + "'\n" + chs(map_sector) + ": deleted data '" +
                                  image + "'\n" + plain.output);
        EXPECT_TRUE(maps_in(run_) == plain_maps);

        options.changes = {{4, 1, 3, -1}};
        write_whole_file(image, form.write(raw, g, options));
        const Outcome refused = ostrune({image});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, "error: unsupported image '" + image + "': " +
                                      (form.floptool == std::string("imd") ? "IMD" : std::string(form.name) == "lzhuf.td0" ? "TD0 (advanced compression)" : "TD0") +
                                      " image: cylinder 4 head 1 sector 3 is missing\nerror: read shapes\n");
    }
}

// ---- the floppy images as HFE ---------------------------------------------

// Whether `back` holds, as its tracks in order (each of one or of two
// sides), the sectors of cylinder t / 2 of `raw` on track t: how floptool
// reads a disk of 40 cylinders from a double-stepped image of 80 tracks.
bool holds_doubled_cylinders(const Bytes& back, const Bytes& raw, const hfe::HfeGeometry& g) {
    const std::size_t track = static_cast<std::size_t>(g.sectors_per_track) * g.bytes_per_sector;
    for (int sides : {1, 2}) {
        if (back.empty() || back.size() % (sides * track) != 0 || back.size() / (sides * track) < 40) continue;
        bool same = true;
        for (std::size_t t = 0; t < back.size() / (sides * track) && same; ++t) {
            for (int h = 0; h < std::min(sides, g.heads); ++h) {
                const auto from = back.begin() + static_cast<std::ptrdiff_t>((t * sides + h) * track);
                const auto want = raw.begin() + static_cast<std::ptrdiff_t>(((t / 2) * g.heads + h) * track);
                same = same && std::equal(from, from + static_cast<std::ptrdiff_t>(track), want);
            }
        }
        if (same) return true;
    }
    return false;
}

// The cylinder, head and sector of the first sector of a root-directory
// file of a raw floppy image.
hfe::Chs first_sector_of(const Bytes& raw, const char* name) {
    PageBuffer bytes(raw.begin(), raw.end());
    fat12::DiskFormat layout{};
    std::string why;
    fat12::DiskImage image;
    if (find_floppy_layout(bytes, layout, why) != 0 || fat12::attach_disk_data(image, std::move(bytes), 0, layout) != 0)
        return {};
    const int64_t entry = fat12::find_root_entry(image, name, 1);
    if (entry < 0) return {};
    int32_t c = 0, h = 0, r = 0;
    fat12::cluster_to_chs(image, fat12::get_dir_entry(image, entry).first_cluster, &c, &h, &r);
    return {c, h, r};
}

// Every floppy size written as HFE from the mkfs.fat image: read back by
// floptool to the same sectors (the 40-cylinder disks from a double-stepped
// image of 80 tracks, the only kind floptool reads), and drawn by ostrune
// into the maps of the raw image, as HFE v1, double-stepped and v3.
TEST_F(OstruneImage, HfeImagesOfEveryFloppySize) {
    if (!have_tools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    const bool floptool = e2e::have_program("floptool");
    fs::copy_file(shapes_, run_ / "shapes.bmp");
    const fs::path hfe_image = temp_.path() / "game.hfe";
    const fs::path back = temp_.path() / "back.img";
    for (const FloppySize& size : floppy_sizes) {
        SCOPED_TRACE(size.kilobytes);
        ASSERT_TRUE(make_image(size, image_));
        const Bytes raw = read_whole_file(image_.string());
        const Outcome reference = ostrune(arguments(size, image_.string()));
        ASSERT_EQ(reference.status, 0) << reference.output;
        const auto reference_maps = maps_in(run_);
        const hfe::HfeGeometry geometry = hfe::pc_floppy_geometry(size.kilobytes);
        const bool forty = geometry.cylinders == 40;
        for (const hfe::HfeOptions& options : {hfe::HfeOptions{}, hfe::HfeOptions{.double_step = forty},
                                               hfe::HfeOptions{.v3 = true}}) {
            SCOPED_TRACE(std::string(options.v3 ? "v3" : "v1") + (options.double_step ? ", double-stepped" : ""));
            write_whole_file(hfe_image.string(), hfe::make_hfe_image(raw, geometry, options));
            if (floptool && !options.v3 && (!forty || options.double_step)) {
                std::error_code ignored;
                fs::remove(back, ignored);
                e2e::run_program("floptool", {"flopconvert", "hfe", "pc", hfe_image.string(), back.string()},
                                 temp_.path());
                const Bytes sectors = fs::exists(back) ? read_whole_file(back.string()) : Bytes{};
                if (forty) EXPECT_TRUE(holds_doubled_cylinders(sectors, raw, geometry)) << "floptool reads otherwise";
                else EXPECT_TRUE(sectors == raw) << "floptool reads otherwise";
            }
            for (const auto& entry : fs::directory_iterator(run_))
                if (entry.path().filename() != "shapes.bmp") fs::remove(entry.path());
            const Outcome run = ostrune(arguments(size, hfe_image.string()));
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.output, reference.output);
            EXPECT_TRUE(maps_in(run_) == reference_maps);
        }
        for (const auto& entry : fs::directory_iterator(run_))
            if (entry.path().filename() != "shapes.bmp") fs::remove(entry.path());
    }
    if (!floptool) GTEST_SKIP() << "floptool (mame-tools) missing: the HFE images were not checked against it";
}

// A sector of MAPX00 with a bad data CRC or the deleted-data mark is
// reported once and read as the image holds it; one missing from its track
// refuses the image, as does a cut file.
TEST_F(OstruneImage, DamagedHfeImages) {
    if (!have_tools()) GTEST_SKIP() << "mkfs.fat or mtools missing";
    const FloppySize& size = floppy_sizes[4];  // 720 KB
    ASSERT_TRUE(make_image(size, image_));
    const Bytes raw = read_whole_file(image_.string());
    const hfe::Chs map = first_sector_of(raw, "MAPX00");
    ASSERT_GT(map.sector, 0);
    const std::string where = "cylinder " + std::to_string(map.cylinder) + " head " + std::to_string(map.head) +
                              " sector " + std::to_string(map.sector);
    const Outcome plain = ostrune({image_.string()});
    ASSERT_EQ(plain.status, 0);
    const auto plain_maps = maps_in(run_);
    const hfe::HfeGeometry geometry = hfe::pc_floppy_geometry(size.kilobytes);
    const std::string image = (temp_.path() / "game.hfe").string();
    struct Case {
        hfe::HfeOptions options;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {{.bad_data_crc = {map}}, 0, where + ": data error '" + image + "'\n" + plain.output},
        {{.deleted = {map}}, 0, where + ": deleted data '" + image + "'\n" + plain.output},
        {{.missing = {map}},
         1,
         "error: unsupported image '" + image + "': HFE image: " + where + " is missing\nerror: read shapes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        for (const auto& file : fs::directory_iterator(run_)) fs::remove(file.path());
        write_whole_file(image, hfe::make_hfe_image(raw, geometry, c.options));
        const Outcome run = ostrune({image});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        if (c.status == 0) {
            EXPECT_TRUE(maps_in(run_) == plain_maps);
        }
    }
    for (const auto& file : fs::directory_iterator(run_)) fs::remove(file.path());
    Bytes cut = hfe::make_hfe_image(raw, geometry);
    cut.resize(cut.size() - 1000);
    write_whole_file(image, cut);
    const Outcome run = ostrune({image});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "error: unsupported image '" + image +
                              "': HFE image: track 79 lies past the end of the file\nerror: read shapes\n");
    EXPECT_TRUE(written().empty());
}

}  // namespace
