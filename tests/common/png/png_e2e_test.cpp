// The three programs writing PNG files into an output folder, on their
// sample releases: every PNG must pass pngcheck and decode, with decoders
// that are not ours, to the pixels of the bitmap file the same run writes
// without --format png.
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "outside_decoders.h"
#include "program_under_test.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class PngRuns : public testing::Test {
protected:
    // Runs `program` (its native path, or its .exe under wine) in `folder`
    // with `input` as its standard input.
    static e2e::RunResult run(const std::string& program, const std::vector<std::string>& arguments,
                              const fs::path& folder, const std::string& input = "") {
        fs::create_directories(folder);
        return e2e::run_program(e2e::program(program), arguments, folder, input);
    }

    // The names in a folder with the given extension, sorted, without it.
    static std::vector<std::string> stems(const fs::path& folder, const std::string& extension) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == extension) names.push_back(entry.path().stem().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every map of `bmp_folder` against its PNG in `png_folder`, by Pillow in
    // one process (or ImageMagick, one map at a time), and by pngcheck.
    void expect_same_pixels(const fs::path& bmp_folder, const fs::path& png_folder) const {
        const std::vector<std::string> names = stems(bmp_folder, ".bmp");
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(stems(png_folder, ".png"), names);
        const std::string python = e2e::pillow_python();
        if (!python.empty()) {
            const std::string script = temp_.file("compare.py");
            const std::string text =
                "import sys, os\n"
                "from PIL import Image\n"
                "bmp, png = sys.argv[1], sys.argv[2]\n"
                "bad = [n for n in sorted(os.listdir(bmp)) if n.endswith('.bmp') and\n"
                "       Image.open(os.path.join(bmp, n)).convert('RGB').tobytes() !=\n"
                "       Image.open(os.path.join(png, n[:-4] + '.png')).convert('RGB').tobytes()]\n"
                "print(' '.join(bad))\n"
                "sys.exit(1 if bad else 0)\n";
            write_whole_file(script, Bytes(text.begin(), text.end()));
            const e2e::RunResult compared =
                e2e::run_program(python, {script, bmp_folder.string(), png_folder.string()}, temp_.path());
            EXPECT_EQ(compared.status, 0) << "different pixels: " << compared.output << compared.errors;
        } else if (!e2e::magick().empty()) {
            for (const std::string& name : names) {
                Bytes a, b;
                ASSERT_TRUE(e2e::magick_rgb((bmp_folder / (name + ".bmp")).string(), temp_, a));
                ASSERT_TRUE(e2e::magick_rgb((png_folder / (name + ".png")).string(), temp_, b));
                EXPECT_TRUE(a == b) << name;
            }
        } else {
            GTEST_SKIP() << "neither Pillow nor ImageMagick is installed";
        }
        if (e2e::have_program("pngcheck")) {
            std::vector<std::string> arguments = {"-q"};
            for (const std::string& name : names) arguments.push_back((png_folder / (name + ".png")).string());
            const e2e::RunResult checked = e2e::run_program("pngcheck", arguments, png_folder);
            EXPECT_EQ(checked.status, 0) << checked.output << checked.errors;
        } else {
            std::printf("pngcheck is missing: its checks are skipped\n");
        }
    }

    // A sample release of each program, made once per test where it is needed.
    std::vector<std::string> pc_game() const {
        const fs::path game = temp_.path() / "pc";
        if (!fs::exists(game)) {
            fs::create_directories(game);
            EXPECT_EQ(e2e::run_program(MAKE_PC_SAMPLE, {game.string(), temp_.file("shapes.bmp")}, temp_.path()).status, 0);
        }
        return {game.string()};
    }
    std::vector<std::string> pc98_disk() const {
        const std::string fdi = temp_.file("U2.fdi");
        if (!fs::exists(fdi)) {
            EXPECT_EQ(e2e::run_program(MAKE_PC98_SAMPLE, {fdi}, temp_.path()).status, 0);
        }
        return {"-d", fdi};
    }
    std::vector<std::string> apple2_disks() const {
        const std::string master = temp_.file("U2Master.dsk"), galaxy = temp_.file("U2Galaxy.dsk");
        if (!fs::exists(master)) {
            EXPECT_EQ(e2e::run_program(MAKE_APPLE2_SAMPLE, {temp_.path().string()}, temp_.path()).status, 0);
        }
        return {"-d1", master, "-d2", galaxy};
    }

    // A release of another variant (random, noise, flat) drawn from seed 1,
    // in a folder of its own, and the arguments that render it.
    std::vector<std::string> variant_release(const std::string& program, const std::string& variant) const {
        const fs::path folder = temp_.path() / ("variant-" + program + "-" + variant);
        const bool made = fs::exists(folder);
        fs::create_directories(folder);
        const std::vector<std::string> options = {"--variant", variant, "--seed", "1"};
        std::vector<std::string> generator, arguments;
        std::string maker;
        if (program == "ostrune") {
            maker = MAKE_PC_SAMPLE;
            generator = {(folder / "pc").string()};
            arguments = {(folder / "pc").string()};
        } else if (program == "karsvik") {
            maker = MAKE_PC98_SAMPLE;
            generator = {(folder / "U2.fdi").string()};
            arguments = {"-d", (folder / "U2.fdi").string()};
        } else {
            maker = MAKE_APPLE2_SAMPLE;
            generator = {folder.string()};
            arguments = {"-d1", (folder / "U2Master.dsk").string(), "-d2", (folder / "U2Galaxy.dsk").string()};
        }
        if (!made) {
            generator.insert(generator.end(), options.begin(), options.end());
            EXPECT_EQ(e2e::run_program(maker, generator, temp_.path()).status, 0) << program << " " << variant;
        }
        return arguments;
    }

    TempDir temp_;
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Full runs: the bitmaps into one folder, the PNGs into a nested folder that
// does not exist yet. Both runs print the same lines.
TEST_F(PngRuns, EveryProgramWritesPngsOfItsBitmaps) {
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
        size_t maps = 31;
    };
    const Case cases[] = {
        {"ostrune", OSTRUNE, pc_game()},
        {"karsvik", KARSVIK, pc98_disk()},
        {"tolbern", TOLBERN, apple2_disks()},
        // 24 bits and 11 MB a map: three maps are enough.
        {"tolbern composite", TOLBERN, std::vector<std::string>{"-B", "-B", "--map", "1,Mars,31"} + apple2_disks(), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp_.path() / c.name;
        const e2e::RunResult bmp = run(c.program, c.arguments + std::vector<std::string>{"-o", "bmp"}, folder);
        ASSERT_EQ(bmp.status, 0) << bmp.output;
        const e2e::RunResult png = run(c.program, c.arguments + std::vector<std::string>{"--format", "PNG", "--output", "maps/png"}, folder);
        EXPECT_EQ(png.output, bmp.output);
        EXPECT_EQ(png.status, 0);
        EXPECT_EQ(stems(folder / "bmp", ".bmp").size(), c.maps);
        expect_same_pixels(folder / "bmp", folder / "maps" / "png");
    }
}

// Releases unlike the samples: tiles of random pixels with a crowd on every
// map, random maps over the sample's tiles, large areas of flat tiles. Each
// program and colour form on one of them, three maps (an Earth surface, a
// planet, a town): the PNG files hold the pixels of the bitmaps.
TEST_F(PngRuns, VariantsThroughBmpAndPng) {
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
    };
    const std::vector<std::string> maps = {"--map", "1,Mars,31"};
    const Case cases[] = {
        {"ostrune noise", OSTRUNE, maps + variant_release("ostrune", "noise")},
        {"ostrune CGA random", OSTRUNE, std::vector<std::string>{"--cga"} + maps + variant_release("ostrune", "random")},
        {"ostrune flat", OSTRUNE, maps + variant_release("ostrune", "flat")},
        {"karsvik noise", KARSVIK, maps + variant_release("karsvik", "noise")},
        {"karsvik flat", KARSVIK, maps + variant_release("karsvik", "flat")},
        {"tolbern sharp noise", TOLBERN, maps + variant_release("tolbern", "noise")},
        {"tolbern soft random", TOLBERN, std::vector<std::string>{"-B"} + maps + variant_release("tolbern", "random")},
        {"tolbern composite noise", TOLBERN, std::vector<std::string>{"-B", "-B"} + maps + variant_release("tolbern", "noise")},
        {"tolbern composite flat", TOLBERN, std::vector<std::string>{"-B", "-B"} + maps + variant_release("tolbern", "flat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp_.path() / c.name;
        const e2e::RunResult bmp = run(c.program, c.arguments + std::vector<std::string>{"-o", "bmp"}, folder);
        ASSERT_EQ(bmp.status, 0) << bmp.output;
        const e2e::RunResult png = run(c.program, c.arguments + std::vector<std::string>{"-f", "png", "-o", "png"}, folder);
        EXPECT_EQ(png.output, bmp.output);
        EXPECT_EQ(png.status, 0);
        EXPECT_EQ(stems(folder / "bmp", ".bmp").size(), 3u);
        expect_same_pixels(folder / "bmp", folder / "png");
    }
}

// Each generator draws the same bytes twice from one seed, and other bytes
// from another seed; every variant, every program.
TEST_F(PngRuns, VariantGeneratorsAreDeterministic) {
    // The files a generator wrote into `folder`, by name.
    const auto files_of = [](const fs::path& folder) {
        std::vector<std::pair<std::string, Bytes>> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.emplace_back(fs::relative(entry.path(), folder).string(), read_whole_file(entry.path().string()));
        std::sort(files.begin(), files.end());
        return files;
    };
    const struct {
        const char* maker;
        const char* output;  // "": the folder itself
        size_t files;
    } generators[] = {{MAKE_PC_SAMPLE, "", 64}, {MAKE_PC98_SAMPLE, "U2.fdi", 1}, {MAKE_APPLE2_SAMPLE, "", 2}};
    for (const auto& generator : generators)
        for (const char* variant : {"random", "noise", "flat"}) {
            SCOPED_TRACE(testing::Message() << generator.maker << " " << variant);
            std::vector<std::vector<std::pair<std::string, Bytes>>> made;
            for (const char* seed : {"7", "7", "8"}) {
                const fs::path folder = temp_.path() / ("seed" + std::to_string(made.size()));
                fs::remove_all(folder);
                fs::create_directories(folder);
                const std::string output = *generator.output ? (folder / generator.output).string() : folder.string();
                ASSERT_EQ(e2e::run_program(generator.maker, {output, "--variant", variant, "--seed", seed}, folder).status, 0);
                made.push_back(files_of(folder));
            }
            EXPECT_EQ(made[0].size(), generator.files);
            EXPECT_TRUE(made[0] == made[1]) << "seed 7 drew other bytes the second time";
            EXPECT_FALSE(made[0] == made[2]) << "seeds 7 and 8 drew the same bytes";
        }
}

// Every program and colour form on its sample release: our files together
// are no larger than what optipng -o2 makes of the quick files of --fast-png
// (the same pixels), and optipng run on our own files (it keeps its input
// where it cannot do better) finds no file more than 0.5 % smaller, and keeps
// the pixels. Now and then it does find a few bytes: Mars in composite
// colour, 0.13 %. Of a town, a planet and a map of the time periods
// (Legends.Minax's_Castle, Mars, BC), each form keeps the two maps where
// optipng came closest to ours: the one where it did better than us (pc98
// Minax's Castle, tolbern sharp BC, composite Mars) or came nearest, and the
// next, so that the sum over the two is nearer failing than over all three.
TEST_F(PngRuns, NoLargerThanOptipng) {
    if (!e2e::have_program("optipng")) GTEST_SKIP() << "optipng is not installed";
    const std::string sheet24 = temp_.file("sheet24.bmp");
    const bool magick = !e2e::magick().empty();
    if (magick) {
        pc_game();
        ASSERT_TRUE(e2e::run_magick({temp_.file("shapes.bmp"), "-type", "TrueColor", "BMP3:" + sheet24}));
    }
    auto maps = [](const char* selection) { return std::vector<std::string>{"--map", selection}; };
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> arguments;
    };
    std::vector<Case> cases = {
        {"ostrune EGA", OSTRUNE, maps("BC,Mars") + pc_game()},
        {"ostrune CGA", OSTRUNE, std::vector<std::string>{"--cga"} + maps("BC,Mars") + pc_game()},
        {"karsvik", KARSVIK, maps("Legends.Minax's_Castle,BC") + pc98_disk()},
        {"tolbern sharp", TOLBERN, maps("BC,Mars") + apple2_disks()},
        {"tolbern soft", TOLBERN, std::vector<std::string>{"-B"} + maps("Mars,BC") + apple2_disks()},
        {"tolbern composite", TOLBERN, std::vector<std::string>{"-B", "-B"} + maps("Mars,BC") + apple2_disks()},
    };
    if (magick) cases.push_back({"ostrune 24-bit sheet", OSTRUNE, std::vector<std::string>{"-s", sheet24} + maps("BC,Mars") + pc_game()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp_.path() / c.name;
        ASSERT_EQ(run(c.program, c.arguments + std::vector<std::string>{"-f", "png", "-o", "ours"}, folder).status, 0);
        ASSERT_EQ(run(c.program, c.arguments + std::vector<std::string>{"-f", "png", "--fast-png", "-o", "quick"}, folder).status, 0);
        fs::copy(folder / "ours", folder / "optipng");
        std::vector<std::string> arguments = {"-quiet", "-o2"};
        for (const std::string& name : stems(folder / "ours", ".png")) {
            arguments.push_back((folder / "optipng" / (name + ".png")).string());
            arguments.push_back((folder / "quick" / (name + ".png")).string());
        }
        ASSERT_EQ(arguments.size(), 6u);
        ASSERT_TRUE(e2e::tool_succeeds("optipng", arguments));
        uintmax_t ours = 0, theirs = 0;
        for (const std::string& name : stems(folder / "ours", ".png")) {
            const uintmax_t a = fs::file_size(folder / "ours" / (name + ".png"));
            const uintmax_t b = fs::file_size(folder / "optipng" / (name + ".png"));
            EXPECT_LE(a * 1000, b * 1005) << name << ": " << a << " bytes, optipng " << b;
            ours += a;
            theirs += fs::file_size(folder / "quick" / (name + ".png"));
            // optipng's file as the reference's pixels: under the name of a bitmap.
            fs::create_directories(folder / "reference");
            fs::copy_file(folder / "optipng" / (name + ".png"), folder / "reference" / (name + ".bmp"));
        }
        EXPECT_LE(ours, theirs) << "ours " << ours << " bytes, optipng of the quick files " << theirs;
        expect_same_pixels(folder / "reference", folder / "ours");
    }
}

// Our own 16-bit sheet from ImageMagick's true-colour one: x-5-5-5 pixels.
void write_16_bit_sheet(const std::string& from, const std::string& to) {
    BitmapHeader header;
    Bytes palette, pixels;
    {
        FilePtr in = open_file(from.c_str(), "rb");
        ASSERT_TRUE(in);
        ASSERT_EQ(read_bitmap(in.get(), header, &palette, &pixels, 0), 0);
        ASSERT_EQ(header.bit_count, 24);
    }
    Bytes packed;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const unsigned v = (pixels[i + 2] >> 3) << 10 | (pixels[i + 1] >> 3) << 5 | pixels[i] >> 3;
        packed.push_back(static_cast<uint8_t>(v));
        packed.push_back(static_cast<uint8_t>(v >> 8));
    }
    ASSERT_EQ(create_bitmap_header(header, header.width, header.height, 16), 0);
    FilePtr out = open_file(to.c_str(), "wb");
    ASSERT_EQ(write_bitmap(out.get(), header, nullptr, packed.data()), 0);
}

// Tile sheets of every bit count make maps of that bit count; with
// --fast-png indexed PNGs of the same depth, RGB for the rest. Small and fast
// PNGs alike hold the bitmaps' pixels, decoded by ImageMagick, which knows
// 16-bit bitmaps.
TEST_F(PngRuns, SheetsOfEveryBitCount) {
    if (e2e::magick().empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::vector<std::string> game = pc_game();
    const std::string shapes = temp_.file("shapes.bmp");
    const struct {
        int bit_count;
        const char* options;  // ImageMagick's, from the sample's 4-bit sheet (16 colours)
    } sheets[] = {{1, "-colors 2 -type Palette"}, {4, nullptr},       {8, "-blur 0x1 -colors 200 -type Palette"},
                  {16, "-type TrueColor"},        {24, "-type TrueColor"}, {32, "-alpha set -define bmp3:alpha=true"}};
    for (const auto& sheet : sheets) {
        SCOPED_TRACE(testing::Message() << sheet.bit_count << " bits");
        const std::string name = "sheet" + std::to_string(sheet.bit_count) + ".bmp";
        const std::string path = temp_.file(name);
        if (sheet.options == nullptr) {
            fs::copy_file(shapes, path);
        } else {
            const std::string made = sheet.bit_count == 16 ? temp_.file("made.bmp") : path;
            std::vector<std::string> arguments = {shapes};
            std::istringstream options(sheet.options);
            for (std::string option; options >> option;) arguments.push_back(option);
            arguments.insert(arguments.end(), {"-compress", "none", "BMP3:" + made});
            ASSERT_TRUE(e2e::run_magick(arguments));
            if (sheet.bit_count == 16) write_16_bit_sheet(made, path);
        }
        const fs::path folder = temp_.path() / ("run" + std::to_string(sheet.bit_count));
        const std::vector<std::string> common = std::vector<std::string>{"-s", path, "--map", "Legends,X"} + game;
        ASSERT_EQ(run(OSTRUNE, common + std::vector<std::string>{"-o", "bmp"}, folder).status, 0);
        ASSERT_EQ(run(OSTRUNE, common + std::vector<std::string>{"-f", "png", "-o", "png"}, folder).status, 0);
        ASSERT_EQ(run(OSTRUNE, common + std::vector<std::string>{"-f", "png", "--fast-png", "-o", "fast"}, folder).status, 0);

        const Bytes bmp = read_whole_file((folder / "bmp" / "u2.Legends.bmp").string());
        ASSERT_GT(bmp.size(), 54u);
        EXPECT_EQ(get_le16(&bmp[28]), sheet.bit_count);
        const Bytes png = read_whole_file((folder / "fast" / "u2.Legends.png").string());
        ASSERT_GT(png.size(), 33u);
        const bool indexed = sheet.bit_count <= 8;
        EXPECT_EQ(png[24], indexed ? sheet.bit_count : 8);  // IHDR bit depth
        EXPECT_EQ(png[25], indexed ? 3 : 2);                // indexed or RGB

        for (const char* form : {"png", "fast"})
        for (const char* map : {"u2.Legends", "u2.X"}) {
            const std::string a = temp_.file("a.rgb"), b = temp_.file("b.rgb");
            const std::string bmp_file = (folder / "bmp" / map).string() + ".bmp";
            const std::string png_file = (folder / form / map).string() + ".png";
            ASSERT_TRUE(e2e::run_magick({bmp_file, "-depth", "8", "rgb:" + a}));
            ASSERT_TRUE(e2e::run_magick({png_file, "-depth", "8", "rgb:" + b}));
            EXPECT_TRUE(read_whole_file(a) == read_whole_file(b)) << form << " " << map;
        }
        if (e2e::have_program("pngcheck")) {
            EXPECT_TRUE(e2e::tool_succeeds("pngcheck", {"-q", (folder / "png" / "u2.Legends.png").string()}));
        }
    }
}

// The overwrite question names the .png file; no is a failed write. A full
// disk is a failed write too.
TEST_F(PngRuns, OverwriteQuestionAndFullDisk) {
    const std::vector<std::string> arguments = std::vector<std::string>{"-f", "png", "--map", "1"} + pc_game();
    const fs::path folder = temp_.path() / "run";
    const std::string legends_line = "MAPX00[ 3] (12,40) 01:1 -> 20:0/01:0 Legends\n";
    fs::create_directories(folder);
    write_whole_file((folder / "u2.Legends.png").string(), Bytes{'o', 'l', 'd'});
    const e2e::RunResult refused = run(OSTRUNE, arguments, folder, "n\n");
    EXPECT_EQ(refused.output, legends_line +
                                  "'u2.Legends.png' already exists\n"
                                  "overwrite ? (Y or N): error: write png file 'u2.Legends.png'\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(read_whole_file((folder / "u2.Legends.png").string()), (Bytes{'o', 'l', 'd'}));

    const e2e::RunResult accepted = run(OSTRUNE, arguments, folder, "y\n");
    EXPECT_EQ(accepted.output, legends_line + "'u2.Legends.png' already exists\noverwrite ? (Y or N): ");
    EXPECT_EQ(accepted.status, 0);
    EXPECT_EQ(read_whole_file((folder / "u2.Legends.png").string())[1], 'P');

    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    fs::remove(folder / "u2.Legends.png");
    fs::create_symlink("/dev/full", folder / "u2.Legends.png");
    const e2e::RunResult full = run(OSTRUNE, arguments + std::vector<std::string>{"--overwrite"}, folder);
    EXPECT_EQ(full.output, legends_line +
                               "error: write_png() - can't write png data\n"
                               "error: write png 'u2.Legends.png'\n"
                               "error: write png file 'u2.Legends.png'\n");
    EXPECT_EQ(full.status, 1);
}

}  // namespace
