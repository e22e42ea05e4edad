// The atlas the three programs write beside their maps: its JSON read back
// with Python's json module and compared with what the run read and
// printed, the folders of several releases linked, its failures; then the
// pages themselves in headless Chromium (atlas_browser.mjs).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "maps/map_rows.h"
#include "program_under_test.h"
#include "render/render.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status;
    std::string output;
};

// Runs a tool (the sample generators, python3, node) in `directory`.
Outcome run_tool(const std::string& path, const std::vector<std::string>& arguments, const fs::path& directory) {
    const e2e::RunResult result = e2e::run_program(path, arguments, directory);
    return {result.status, result.output};
}

// Runs one of the programs, or its Windows build under wine.
Outcome run_program(const std::string& native_path, const std::vector<std::string>& arguments,
                    const TempDir& temp) {
    return run_tool(e2e::program(native_path), arguments, temp.path());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string hex_of(const Bytes& bytes) {
    std::string hex;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// What a release's map holds where a person or monster of its table stands.
enum class MapHolds { person, ground };

// One release's run: its program, the arguments that read its sample, what
// its atlas must say about itself and its maps' size.
struct Release {
    const char* folder;
    const char* program;
    std::vector<std::string> input;  // relative to the sample folder
    const char* release_line;
    const char* map_size;
    MapHolds map_holds;
};

const Release releases[] = {
    {"pc", OSTRUNE_PATH, {"game"}, "release 1|IBM PC|ostrune|1|16x16|31", "1024x1024", MapHolds::person},
    {"pc98", KARSVIK_PATH, {"-d", "u2.fdi"}, "release 1|NEC PC-98|karsvik|0|32x32|31", "2048x2048", MapHolds::ground},
    {"apple2", TOLBERN_PATH, {"-d1", "a2/U2Master.dsk", "-d2", "a2/U2Galaxy.dsk"},
     "release 1|Apple II|tolbern|1|28x32|31", "1792x2048", MapHolds::person},
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

class Atlas : public testing::Test {
protected:
    // The three sample releases, made once for all the tests.
    static void SetUpTestSuite() {
        samples_ = std::make_unique<TempDir>();
        const std::string dir = samples_->path().string();
        fs::create_directories(samples_->path() / "a2");
        for (const auto& [tool, output] : {std::pair{MAKE_PC_SAMPLE_PATH, "/game"}, {MAKE_PC98_SAMPLE_PATH, "/u2.fdi"},
                                           {MAKE_APPLE2_SAMPLE_PATH, "/a2"}}) {
            ASSERT_EQ(run_tool(tool, {dir + output}, samples_->path()).status, 0) << tool;
        }
    }
    static void TearDownTestSuite() { samples_.reset(); }

    // Runs a release on its sample with `extra` arguments, in the temporary folder.
    Outcome run(const Release& release, std::vector<std::string> extra) const {
        for (const std::string& input : release.input)
            extra.push_back(input[0] == '-' ? input : (samples_->path() / input).string());
        return run_program(release.program, extra, temp_);
    }

    // The facts read_atlas_json.py prints for the atlas in `folder` (or,
    // given "--documented", for the document named next).
    std::vector<std::string> read_atlas(const fs::path& folder, const std::string& document = "") const {
        std::vector<std::string> arguments{ATLAS_TEST_DIR "/read_atlas_json.py", folder.string()};
        if (!document.empty()) arguments.push_back(document);
        const Outcome read = run_tool(PYTHON3_PATH, arguments, temp_.path());
        EXPECT_EQ(read.status, 0) << read.output;
        return lines_of(read.output);
    }

    // The releases an atlas-releases.js lists: (folder, label, current).
    std::string read_list(const fs::path& file) const {
        const std::string code = "import json,sys; t=open(sys.argv[1]).read().strip(); "
                                 "print([(r['folder'], r['label'], r['current']) for r in "
                                 "json.loads(t[len('window.ATLAS_RELEASES = '):-1])])";
        return run_tool(PYTHON3_PATH, {"-c", code, file.string()}, temp_.path()).output;
    }

    void SetUp() override {
        if (std::string(PYTHON3_PATH).empty()) GTEST_SKIP() << "python3 is missing";
    }

    static std::unique_ptr<TempDir> samples_;
    TempDir temp_;
};

std::unique_ptr<TempDir> Atlas::samples_;

std::vector<std::string> starting_with(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line.substr(prefix.size()));
    return found;
}

TEST_F(Atlas, JsonHoldsTheMapsTheRunWroteAndWhatItPrinted) {
    std::set<std::string> fields;
    for (const Release& release : releases) {
        SCOPED_TRACE(release.folder);
        const fs::path folder = temp_.path() / "atlas" / release.folder;
        const Outcome outcome = run(release, {"--atlas", "-o", folder.string()});
        ASSERT_EQ(outcome.status, 0) << outcome.output;
        const std::vector<std::string> facts = read_atlas(folder);
        ASSERT_FALSE(facts.empty());
        EXPECT_EQ(facts.front(), release.release_line);
        EXPECT_EQ(facts.back(), "script same");
        for (const char* name :
             {"index.html", "leaflet.js", "leaflet.css", "leaflet-LICENSE.txt", "atlas.js", "atlas.css"})
            EXPECT_GT(fs::file_size(folder / name), 100u) << name;

        // Every map in catalogue order, grouped under its surface.
        const std::vector<std::string> maps = starting_with(facts, "map ");
        ASSERT_EQ(maps.size(), 31u);
        for (int i = 0; i < map_count; ++i) {
            const MapRow& row = map_rows[static_cast<size_t>(i)];
            const std::string file = row.bmp_name;
            EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;
            const std::string prefix = std::to_string(i + 1) + "|" + file.substr(3, file.size() - 7) + "|" + row.title +
                                       "|" + file + "|" + release.map_size + "|";
            const std::string& line = maps[static_cast<size_t>(i)];
            EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        }
        EXPECT_EQ(maps[5].substr(maps[5].rfind('|', maps[5].size() - 3)), "|5|1");     // B.C. Le Jester: B.C., Earth
        EXPECT_EQ(maps[19].substr(maps[19].rfind('|', maps[19].size() - 3)), "|19|0");  // Jupiter Village
        EXPECT_EQ(maps[30].substr(maps[30].rfind('|', maps[30].size() - 3)), "|29|0");  // X Ozy's Palace

        // The difference lines are those printed, with their places.
        std::string printed;
        std::set<std::string> differences;  // "MAP|SLOT|X|Y"
        for (const std::string& d : starting_with(facts, "difference ")) {
            const std::vector<std::string> line = split(d, '|');
            ASSERT_EQ(line.size(), 5u) << d;
            differences.insert(line[0] + "|" + line[1] + "|" + line[2] + "|" + line[3]);
            char where[32];
            std::snprintf(where, sizeof where, "[%2.1d] (%2.1d,%2.1d)", std::stoi(line[1]), std::stoi(line[2]),
                          std::stoi(line[3]));
            EXPECT_NE(line[4].find(where), std::string::npos) << d;
            printed += line[4] + "\n";
        }
        EXPECT_EQ(printed, outcome.output);

        // The time doors of the five Earth surfaces, not drawn without -t.
        std::vector<std::string> doors;
        for (int era = 0; era < 5; ++era) {
            const int number = std::vector<int>{1, 3, 5, 9, 13}[static_cast<size_t>(era)];
            for (const TimeDoor& door : time_door_table[era])
                doors.push_back(std::to_string(number) + "|" + std::to_string(door.x) + "|" +
                                std::to_string(door.y) + "|0");
        }
        EXPECT_EQ(starting_with(facts, "door "), doors);

        // Each map's 4096 codes. Where a person or monster of the table
        // stands, the map holds its code (IBM PC, Apple II) or the ground's
        // (PC-98), but for the places of the difference lines.
        const std::vector<std::string> code_lines = starting_with(facts, "codes ");
        ASSERT_EQ(code_lines.size(), 31u);
        std::vector<std::string> codes(32);  // by map number
        for (const std::string& c : code_lines) {
            const std::vector<std::string> parts = split(c, '|');
            ASSERT_EQ(parts.size(), 2u) << c;
            ASSERT_EQ(parts[1].size(), 8192u) << parts[0];
            codes.at(std::stoul(parts[0])) = parts[1];
        }
        size_t standing = 0;
        std::set<std::string> disagreeing;
        for (const std::string& m : starting_with(facts, "monster ")) {
            const std::vector<std::string> a = split(m, '|');  // map, slot, x, y, tile, beneath
            ASSERT_EQ(a.size(), 6u) << m;
            const int x = std::stoi(a[2]), y = std::stoi(a[3]);
            if (x >= 64 || y >= 64) continue;
            ++standing;
            const int code = std::stoi(codes.at(std::stoul(a[0])).substr(2 * static_cast<size_t>(64 * y + x), 2),
                                       nullptr, 16);
            const int expected = std::stoi(release.map_holds == MapHolds::person ? a[4] : a[5]);
            if (code != expected) disagreeing.insert(a[0] + "|" + a[1] + "|" + a[2] + "|" + a[3]);
        }
        EXPECT_GT(standing, 200u);
        EXPECT_EQ(disagreeing, differences);
        for (const std::string& f : starting_with(facts, "field ")) fields.insert(f);
    }
    // The document describes every field the three releases write, and no other.
    const std::vector<std::string> documented =
        starting_with(read_atlas("--documented", ATLAS_TEST_DIR "/../../docs/atlas-data.md"), "field ");
    EXPECT_EQ(fields, std::set<std::string>(documented.begin(), documented.end()));
}

TEST_F(Atlas, IbmPcCodesAndMonstersAreThoseOfTheGameFiles) {
    const fs::path folder = temp_.path() / "pc";
    ASSERT_EQ(run(releases[0], {"--atlas", "-o", folder.string()}).status, 0);
    const std::vector<std::string> facts = read_atlas(folder);
    // The catalogue's MAP and MON names of Legends, B.C. Le Jester and Pluto.
    for (const auto& [number, map_file, mon_file] :
         {std::tuple{1, "MAPX00", "MONX00"}, {6, "MAPX21", "MONX21"}, {26, "MAPG80", "MONG80"}}) {
        SCOPED_TRACE(map_file);
        const std::string n = std::to_string(number) + "|";
        const Bytes codes = read_whole_file((samples_->path() / "game" / map_file).string());
        const Bytes mon = read_whole_file((samples_->path() / "game" / mon_file).string());
        ASSERT_EQ(codes.size(), 4096u);
        ASSERT_EQ(mon.size(), 256u);
        EXPECT_EQ(starting_with(facts, "codes " + n), std::vector<std::string>{hex_of(codes)});
        std::vector<std::string> monsters;
        for (int slot = 0; slot < 32; ++slot) {
            if (mon[96 + slot] == 0) continue;  // x, y, unused, tile, tile beneath: 32 bytes each
            monsters.push_back(std::to_string(slot) + "|" + std::to_string(mon[slot]) + "|" +
                               std::to_string(mon[32 + slot]) + "|" + std::to_string(mon[96 + slot]) + "|" +
                               std::to_string(mon[128 + slot]));
        }
        EXPECT_FALSE(monsters.empty());
        EXPECT_EQ(starting_with(facts, "monster " + n), monsters);
    }
}

TEST_F(Atlas, SelectedMapsOnlyAndTheDoorsAsDrawn) {
    const fs::path folder = temp_.path() / "some";
    const Outcome outcome = run(releases[0], {"--atlas", "-t", "--map", "BC.Le_Jester,legends", "-o", folder.string()});
    ASSERT_EQ(outcome.status, 0);
    const std::vector<std::string> facts = read_atlas(folder);
    ASSERT_FALSE(facts.empty());
    EXPECT_EQ(facts.front(), "release 1|IBM PC|ostrune|1|16x16|2");
    const std::vector<std::string> maps = starting_with(facts, "map ");
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0].substr(0, 10), "1|Legends|");
    EXPECT_EQ(maps[1].substr(0, 15), "6|BC.Le_Jester|");
    EXPECT_EQ(starting_with(facts, "door ").front(), "1|29|56|1");
    // A folder alone lists only itself and leaves its parent alone.
    EXPECT_FALSE(fs::exists(temp_.path() / "index.html"));
    const Bytes list = read_whole_file((folder / "atlas-releases.js").string());
    EXPECT_EQ(std::string(list.begin(), list.end()),
              "window.ATLAS_RELEASES = [\n  {\"folder\": \"some\", \"label\": \"IBM PC\", \"current\": true}\n];\n");
}

// Each thumbnail is its map reduced by averaging, as Pillow's reduce makes
// it, whatever form the run wrote the map from: the image's pixels (PNG,
// sheets of other bit counts), a bitmap's rows drawn straight into the file,
// or the line pairs of the Apple II colour steps made while it is written.
// A sheet of 17 x 11 tiles reduces by 5, leaving boxes cut short at the
// right and bottom edges.
TEST_F(Atlas, ThumbnailsAreTheMapsReducedByAveraging) {
    const std::string check = ATLAS_TEST_DIR "/check_thumbnails.py";
    const std::string odd_sheet = (temp_.path() / "sheet24.bmp").string();
    const std::string bits_sheet = (temp_.path() / "sheet1.bmp").string();
    for (const auto& [path, mode] : {std::pair{odd_sheet, "RGB"}, {bits_sheet, "1"}}) {
        const Outcome made = run_tool(PYTHON3_PATH, {check, "--sheet", path, mode, "17", "11"}, temp_.path());
        if (made.status == 77) GTEST_SKIP() << made.output;
        ASSERT_EQ(made.status, 0) << made.output;
    }
    const struct {
        const char* name;
        const Release& release;
        std::vector<std::string> options;
        const char* size;
    } cases[] = {
        {"pc png", releases[0], {"-f", "png"}, "256x256"},
        {"pc bmp", releases[0], {}, "256x256"},
        {"pc98 bmp", releases[1], {}, "256x256"},
        {"apple2 sharp bmp", releases[2], {}, "224x256"},
        {"apple2 composite bmp", releases[2], {"-B", "-B"}, "224x256"},
        {"apple2 composite png", releases[2], {"-B", "-B", "-f", "png"}, "224x256"},
        {"pc 24-bit sheet png", releases[0], {"-s", odd_sheet, "-f", "png"}, "218x141"},
        {"pc 1-bit sheet bmp", releases[0], {"-s", bits_sheet}, "218x141"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp_.path() / "thumbs" / c.name;
        std::vector<std::string> arguments{"--atlas", "--map", "Legends,6", "-o", folder.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run(c.release, arguments).status, 0);
        const Outcome checked = run_tool(PYTHON3_PATH, {check, folder.string()}, temp_.path());
        ASSERT_EQ(checked.status, 0) << checked.output;
        const std::vector<std::string> lines = lines_of(checked.output);
        ASSERT_EQ(lines.size(), 2u) << checked.output;
        for (const std::string& line : lines) {
            const std::vector<std::string> words = split(line, ' ');
            ASSERT_EQ(words.size(), 4u) << line;
            EXPECT_EQ(words[1], c.size) << line;
            EXPECT_LE(std::stoi(words[3]), 1) << line;  // one step of rounding
        }
    }
}

TEST_F(Atlas, SiblingFoldersAreLinkedAndAPageOfTheUsersIsKept) {
    const fs::path parent = temp_.path() / "side by side";
    const std::string odd = "it's (odd) & new";
    ASSERT_EQ(run(releases[0], {"--atlas", "--map", "1", "-o", (parent / "pc").string()}).status, 0);
    ASSERT_EQ(run(releases[1], {"--atlas", "--map", "1", "-o", (parent / odd).string()}).status, 0);
    const fs::path script = parent / "pc" / "atlas-releases.js";
    EXPECT_EQ(read_list(script), "[(\"it's (odd) & new\", 'NEC PC-98', False), ('pc', 'IBM PC', True)]\n");
    EXPECT_EQ(read_list(parent / odd / "atlas-releases.js"),
              "[(\"it's (odd) & new\", 'NEC PC-98', True), ('pc', 'IBM PC', False)]\n");
    // The parent's page: each release by label, folder and program, and
    // its Earth maps (here Legends alone), each a thumbnail that is there,
    // linking the map in that release's viewer.
    const Bytes page = read_whole_file((parent / "index.html").string());
    const std::string text(page.begin(), page.end());
    const std::string odd_folder = "it%27s%20%28odd%29%20%26%20new";
    for (const auto& [folder, label, program] :
         {std::tuple{std::string("pc"), "IBM PC</a> (pc)", "ostrune"},
          {odd_folder, "NEC PC-98</a> (it's (odd) &amp; new)", "karsvik"}}) {
        SCOPED_TRACE(folder);
        const std::string release = "<a class=\"release\" href=\"" + folder + "/index.html\">" + label +
                                    "<span class=\"program\">" + program + "</span>";
        EXPECT_NE(text.find(release), std::string::npos) << text;
        const std::string map = "<a href=\"" + folder + "/index.html#map=Legends\" title=\"Legends\"><img src=\"" +
                                folder + "/thumbnails/u2.Legends.png\"";
        EXPECT_NE(text.find(map), std::string::npos) << text;
    }
    size_t images = 0;
    for (size_t at = text.find("<img src=\""); at != std::string::npos; at = text.find("<img src=\"", at + 1)) {
        std::string source = text.substr(at + 10, text.find('"', at + 10) - at - 10);
        for (size_t escape; (escape = source.find('%')) != std::string::npos;)
            source.replace(escape, 3, 1, static_cast<char>(std::stoi(source.substr(escape + 1, 2), nullptr, 16)));
        EXPECT_TRUE(fs::is_regular_file(parent / source)) << source;
        ++images;
    }
    EXPECT_EQ(images, 2u) << text;

    // An index.html that is not the atlas's own stays as it is.
    write_whole_file((parent / "index.html").string(), Bytes{'m', 'i', 'n', 'e'});
    ASSERT_EQ(run(releases[2], {"--atlas", "--map", "1", "-o", (parent / "apple2").string()}).status, 0);
    EXPECT_EQ(read_whole_file((parent / "index.html").string()), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(read_list(script),
              "[('apple2', 'Apple II', False), (\"it's (odd) & new\", 'NEC PC-98', False), ('pc', 'IBM PC', True)]\n");
}

// A sibling's atlas-data.json is read as JSON: whatever its key order and
// layout it is linked by its label, and a file that is no atlas's data
// leaves its folder alone.
TEST_F(Atlas, SiblingsAreKnownByTheirDataParsed) {
    const fs::path parent = temp_.path() / "known";
    struct Case {
        const char* folder;
        const char* data;
        const char* label;  // none: not an atlas
    };
    const Case cases[] = {
        {"reordered", "{\"program\": \"karsvik\", \"maps\": [], \"label\": \"NEC PC-98\", \"format_version\": 1}",
         "NEC PC-98"},
        {"older", "{\"label\": \"Apple II\",\n\"program\": \"tolbern\",\n\"maps\": [\n]}\n", "Apple II"},
        {"spread", "\n{\n  \"format_version\": 1,\n  \"label\"  :  \"Say \\\"hi\\\" \\u00e9\"\n}\n", "Say \"hi\" \u00e9"},
        {"cut-short", "{\"label\": \"Cut\", \"maps\": [", nullptr},
        {"label-number", "{\"label\": 7}", nullptr},
        {"array", "[\"label\", \"x\"]", nullptr},
        {"text", "label: not JSON", nullptr},
        {"empty", "", nullptr},
    };
    for (const Case& c : cases) {
        fs::create_directories(parent / c.folder);
        const std::string data = c.data;
        write_whole_file((parent / c.folder / "atlas-data.json").string(), Bytes(data.begin(), data.end()));
    }
    ASSERT_EQ(run(releases[0], {"--atlas", "--map", "1", "-o", (parent / "pc").string()}).status, 0);

    // Every atlas lists them all by folder name, with their labels, itself
    // as the current one; a folder that holds no atlas gets no list.
    std::vector<std::pair<std::string, std::string>> atlases{{"pc", "IBM PC"}};
    for (const Case& c : cases)
        if (c.label != nullptr) atlases.emplace_back(c.folder, c.label);
    std::sort(atlases.begin(), atlases.end());
    const std::string code = "import json,sys; t=open(sys.argv[1], encoding='utf-8').read().strip(); "
                             "[print('%s|%s|%d' % (r['folder'], r['label'], r['current'])) for r in "
                             "json.loads(t[len('window.ATLAS_RELEASES = '):-1])]";
    for (const auto& [folder, label] : atlases) {
        SCOPED_TRACE(folder);
        std::vector<std::string> expected;
        for (const auto& [other, other_label] : atlases)
            expected.push_back(other + "|" + other_label + (other == folder ? "|1" : "|0"));
        const fs::path list = parent / folder / "atlas-releases.js";
        EXPECT_EQ(lines_of(run_tool(PYTHON3_PATH, {"-c", code, list.string()}, temp_.path()).output), expected);
    }
    for (const Case& c : cases) {
        if (c.label == nullptr) {
            EXPECT_FALSE(fs::exists(parent / c.folder / "atlas-releases.js")) << c.folder;
        }
    }
}

TEST_F(Atlas, ASiblingThatCannotBeWrittenEndsTheRun) {
    const fs::path parent = temp_.path() / "side";
    ASSERT_EQ(run(releases[1], {"--atlas", "--map", "1", "-o", (parent / "pc98").string()}).status, 0);
    fs::remove(parent / "pc98" / "atlas-releases.js");
    fs::create_directories(parent / "pc98" / "atlas-releases.js");  // a folder where its list goes
    const Outcome outcome = run(releases[0], {"--atlas", "--map", "2", "-o", (parent / "pc").string()});
    EXPECT_EQ(outcome.status, 1);
    // The file, then why: the system's words for it.
    const std::string start = "error: write atlas file '";
    const std::string file = std::string("pc98") + e2e::separator() + "atlas-releases.js': ";
    EXPECT_EQ(outcome.output.compare(0, start.size(), start), 0) << outcome.output;
    const size_t named = outcome.output.find(file);
    ASSERT_NE(named, std::string::npos) << outcome.output;
    EXPECT_GT(outcome.output.size(), named + file.size() + 1) << outcome.output;
    EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << outcome.output;
    EXPECT_TRUE(fs::is_regular_file(parent / "pc" / "u2.Legends.Minax's_Castle.bmp"));
}

TEST_F(Atlas, AFileThatCannotBeWrittenEndsTheRun) {
    const fs::path folder = temp_.path() / "blocked";
    fs::create_directories(folder / "index.html");  // a folder where the page goes
    const Outcome outcome = run(releases[0], {"--atlas", "--map", "2", "-o", folder.string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, "error: write atlas file '" + folder.string() + e2e::separator() + "index.html'\n");
    EXPECT_TRUE(fs::is_regular_file(folder / "u2.Legends.Minax's_Castle.bmp"));
}

// The pages in headless Chromium: overview, viewer, pointer, markers,
// permalink, release switch, a screenshot against the expected picture.
TEST_F(Atlas, PagesWorkInChromium) {
    if (std::string(NODE_PATH).empty()) GTEST_SKIP() << "node is missing";
    if (!fs::exists(ATLAS_TEST_DIR "/node_modules/playwright-core"))
        GTEST_SKIP() << "playwright-core is missing (npm ci in tests/atlas)";
    const fs::path atlas = temp_.path() / "atlas";
    for (const Release& release : releases)
        ASSERT_EQ(run(release, {"--atlas", "-o", (atlas / release.folder).string()}).status, 0) << release.folder;
    const Outcome browser = run_tool(NODE_PATH,
                                     {ATLAS_TEST_DIR "/atlas_browser.mjs", atlas.string(),
                                      ATLAS_TEST_DIR "/expected-view.png", SCREENSHOT_DIR},
                                     temp_.path());
    if (browser.status == 77) GTEST_SKIP() << browser.output;
    EXPECT_EQ(browser.status, 0) << browser.output;
}

}  // namespace
