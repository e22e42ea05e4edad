// PNG files of map images, checked by decoders that are not ours: the PNG
// and the bitmap file of the same image must decode to the same pixels
// (ImageMagick, and Pillow for the PNG), pngcheck must pass the PNG, and a
// small PNG must be no larger than optipng -o2 makes it.
#include <zlib.h>

#include <cstring>
#include <random>
#include <set>

#include "image/bitmap.h"
#include "output/map_output.h"
#include "png/png.h"
#include "outside_decoders.h"
#include "program_under_test.h"
#include "test_files.h"

namespace {

// PNG stores its numbers with the high byte first. The casts come before the shifts so that a
// first byte of 128 or more is not shifted into the sign bit of an int.
uint32_t get_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The chunks of a PNG file in order, and its IDAT data inflated.
struct PngParts {
    std::vector<std::string> chunks;
    // Raw chunk contents: the header is IHDR's data and the palette PLTE's red, green, blue
    // triples, empty without such a chunk. The inflated rows still begin with their filter bytes.
    Bytes header, palette, inflated;
};

PngParts split_png(const Bytes& file) {
    PngParts parts;
    Bytes compressed;
    // The walk starts after the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the
    // data and 4 of checksum, hence the 12 bytes beside the data; the checksum is stepped over,
    // not compared.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = get_be32(&file[at]);
        const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
        const Bytes data(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at + 8 + length));
        parts.chunks.push_back(type);
        if (type == "IHDR") parts.header = data;
        if (type == "PLTE") parts.palette = data;
        // One zlib stream runs through all IDAT chunks and may be cut at any byte, so the pieces
        // are joined before inflating.
        if (type == "IDAT") compressed.insert(compressed.end(), data.begin(), data.end());
        at += 12 + length;
    }
    // Room for 64 MB, far above the largest image here (640 x 480 in 24 bits is 922,080 bytes with
    // its filter bytes). uncompress puts the real size in its place; a failure leaves the rows
    // empty, which the caller's size check then catches.
    uLongf size = 64 << 20;
    parts.inflated.resize(size);
    if (uncompress(parts.inflated.data(), &size, compressed.data(), compressed.size()) != Z_OK) size = 0;
    parts.inflated.resize(size);
    return parts;
}

// The image only points into the caller's palette, which must therefore outlive it and not be
// refilled while the image is in use. Palette and pixels come from the one generator in a fixed
// order, so an equal seed gives an equal image.
MapImage random_image(uint32_t width, uint32_t height, int bit_count, std::mt19937& random, Bytes& palette) {
    MapImage image;
    image.width = width;
    image.height = height;
    image.bit_count = bit_count;
    const int entries = bitmap_palette_entries(bit_count);
    palette.assign(4 * static_cast<size_t>(entries), 0);
    for (uint8_t& b : palette) b = static_cast<uint8_t>(random());
    image.palette = entries > 0 ? palette.data() : nullptr;
    // Pixels take whole bytes and rows have no padding: 1, 4 and 8 bits use one byte a pixel, 16
    // bits two, 24 bits three.
    image.pixels.resize(size_t{width} * height * static_cast<size_t>((bit_count + 7) / 8));
    // The remainder keeps every index inside the palette; direct colour may use all byte values.
    for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(random() % (entries > 0 ? entries : 256));
    return image;
}

// The colours of an image as red, green, blue.
std::set<uint32_t> colours_of(const MapImage& image) {
    // A set, so palette entries of the same colour count once, as they must in the palette of a
    // small PNG.
    std::set<uint32_t> colours;
    const size_t step = static_cast<size_t>((image.bit_count + 7) / 8);
    for (size_t i = 0; i + step <= image.pixels.size(); i += step) {
        const uint8_t* p = image.pixels.data() + i;
        uint32_t rgb = 0;
        if (image.bit_count <= 8) {
            const uint8_t* entry = image.palette != nullptr ? image.palette + 4 * p[0] : nullptr;
            // Palette entries lie as blue, green, red and a fourth byte, which is left out of the
            // colour.
            rgb = entry != nullptr ? uint32_t{entry[2]} << 16 | uint32_t{entry[1]} << 8 | entry[0] : 0;
        } else if (image.bit_count == 16) {
            const unsigned v = p[0] | static_cast<unsigned>(p[1]) << 8;
            rgb = uint32_t{widen_5_bits(v >> 10)} << 16 | uint32_t{widen_5_bits(v >> 5)} << 8 | widen_5_bits(v);
        } else {
            // For 32 bits the fourth byte is ignored too: pixels that differ only there are one
            // colour.
            rgb = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
        colours.insert(rgb);
    }
    return colours;
}

TEST(PngFile, DecodesToThePixelsOfTheBitmap) {
    // ImageMagick makes the reference pixels from the bitmap, so nothing can be compared without
    // it; Pillow and pngcheck only add checks.
    if (e2e::magick().empty()) GTEST_SKIP() << "ImageMagick is not installed";
    const bool pillow = !e2e::pillow_python().empty();
    const bool pngcheck = e2e::have_program("pngcheck");
    if (!pillow) std::printf("Pillow is missing: PNGs are decoded by ImageMagick only\n");
    if (!pngcheck) std::printf("pngcheck is missing: its checks are skipped\n");
    TempDir dir;
    std::mt19937 random(7);
    struct Case {
        int bit_count;
        uint32_t width, height;
    };
    // Odd widths for the packed 1- and 4-bit rows (4 bits: below and above
    // eight pixels, packed eight at a time); random 24-bit pixels
    // that do not compress, for IDAT chunks after the first.
    const Case cases[] = {{1, 1, 3},  {1, 9, 5},  {1, 33, 4},  {4, 1, 2},   {4, 7, 5},  {4, 21, 3},  {8, 5, 3},
                          {8, 64, 9}, {16, 7, 64}, {16, 32, 3}, {24, 9, 5}, {32, 31, 6}, {24, 640, 480}};
    // The same images a second time with few colours: direct colour that
    // fits a palette, palettes with unused and repeated entries.
    std::vector<std::string> pngs;
    for (const PngCompression compression : {PngCompression::fast, PngCompression::small})
    for (const bool few_colours : {false, true})
    for (const Case& c : cases) {
        const bool fast = compression == PngCompression::fast;
        SCOPED_TRACE(testing::Message() << c.bit_count << " bits, " << c.width << " x " << c.height
                                        << (fast ? ", fast" : ", small") << (few_colours ? ", few colours" : ""));
        if (fast && few_colours) continue;
        Bytes palette;
        MapImage image = random_image(c.width, c.height, c.bit_count, random, palette);
        if (few_colours) {
            // The mask leaves two bits a byte. Indexes of 8 bits become 0, 1, 32 or 33, and 24-bit
            // pixels have at most 4 x 4 x 4 = 64 colours, few enough for a palette.
            for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(image.pixels[i] & 0x21);
            if (!palette.empty()) std::memcpy(&palette[4], &palette[0], 4);  // entries 0 and 1 alike
        }
        // Numbered by the files so far, so no name returns: all PNGs must still be there for
        // Pillow and pngcheck after the loops.
        const std::string name = "map" + std::to_string(pngs.size());
        const std::string bmp = dir.file(name + ".bmp"), png = dir.file(name + ".png");
        pngs.push_back(png);
        ASSERT_EQ(write_bitmap_file(bmp.c_str(), image, 1), 0);
        ASSERT_EQ(write_png_file(png.c_str(), image, 1, nullptr, compression), 0);

        // The fast form keeps the image's own; the small one has the colours
        // used, each once, at the smallest depth that holds them.
        const size_t colours = colours_of(image).size();
        // Small files go by the colours counted, not by the image's bit count: 9 x 5 pixels of 24
        // bits have at most 45 colours and so must come out indexed.
        const bool indexed = fast ? c.bit_count <= 8 : colours <= 256;
        const int depth = fast ? c.bit_count : colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
        const PngParts parts = split_png(read_whole_file(png));
        EXPECT_EQ(parts.chunks.front(), "IHDR");
        EXPECT_EQ(parts.chunks.back(), "IEND");
        ASSERT_EQ(parts.header.size(), 13u);
        EXPECT_EQ(parts.header[8], indexed ? depth : 8);  // bit depth
        EXPECT_EQ(parts.header[9], indexed ? 3 : 2);      // indexed or RGB
        // A fast palette is written whole, 3 x 16 = 48 bytes for 4 bits, used or not; a small one
        // has three bytes for each colour found.
        EXPECT_EQ(parts.palette.size(), !indexed ? 0u : fast ? 3u << c.bit_count : 3 * colours);
        // One filter byte, then the pixels rounded up to whole bytes: 21 pixels of 4 bits are 84
        // bits, so 11 bytes and a row of 12.
        const size_t row = 1 + static_cast<size_t>(indexed ? (size_t{c.width} * static_cast<size_t>(depth) + 7) / 8
                                                            : size_t{c.width} * 3);
        ASSERT_EQ(parts.inflated.size(), row * c.height);
        // PNG knows the filters 0 to 4; the fast form must leave its rows unfiltered, which is 0.
        for (uint32_t r = 0; r < c.height; ++r) EXPECT_LE(parts.inflated[r * row], fast ? 0 : 4) << "filter of row " << r;

        Bytes from_bmp, from_png;
        ASSERT_TRUE(e2e::magick_rgb(bmp, dir, from_bmp));
        ASSERT_TRUE(e2e::magick_rgb(png, dir, from_png));
        EXPECT_EQ(from_png.size(), size_t{c.width} * c.height * 3);
        EXPECT_TRUE(from_png == from_bmp);
        // Kept beside the PNG, for the comparison with Pillow's pixels once all images are
        // written.
        write_whole_file(png + ".magick", from_bmp);
    }
    if (pillow) {
        ASSERT_TRUE(e2e::pillow_rgb(pngs));
        for (const std::string& png : pngs) EXPECT_TRUE(read_whole_file(png + ".pillow") == read_whole_file(png + ".magick")) << png;
    }
    if (pngcheck) {
        std::vector<std::string> arguments = {"-q"};
        arguments.insert(arguments.end(), pngs.begin(), pngs.end());
        EXPECT_TRUE(e2e::tool_succeeds("pngcheck", arguments));
    }
}

TEST(PngFile, AsksBeforeReplacingAndKeepsTheOldFileOnNo) {
    TempDir dir;
    std::mt19937 random(3);
    Bytes palette;
    const MapImage image = random_image(16, 16, 4, random, palette);
    const std::string path = dir.file("u2.X.png");
    const Bytes old_content = {'o', 'l', 'd'};
    for (const auto& [answer, result] : {std::pair{"n\n", -1}, {"", -1}, {"Y\n", 0}}) {
        SCOPED_TRACE(answer);
        write_whole_file(path, old_content);
        write_whole_file(dir.file("stdin"), Bytes(answer, answer + std::strlen(answer)));
        // The question is answered from standard input, so the process's own is replaced by a
        // file. Opening it anew in each pass makes the next answer start at its first byte.
        ASSERT_NE(std::freopen(dir.file("stdin").c_str(), "rb", stdin), nullptr);
        // Neither of the expected results, so a value that was never set cannot pass.
        int written = 1;
        EXPECT_EQ(printed_by([&] { written = write_png_file(path.c_str(), image, 0); }),
                  "'" + path + "' already exists\noverwrite ? (Y or N): ");
        EXPECT_EQ(written, result);
        // The old bytes must be there exactly when the call reports -1, and be gone when it
        // reports 0.
        EXPECT_EQ(read_whole_file(path) == old_content, result != 0);
    }
    write_whole_file(path, old_content);
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_png_file(path.c_str(), image, 1), 0); }), "");
    const Bytes replaced = read_whole_file(path);
    ASSERT_GT(replaced.size(), 8u);
    // The second byte of the PNG signature is the letter P.
    EXPECT_EQ(replaced[1], 'P');
}

TEST(PngFile, Failures) {
    TempDir dir;
    std::mt19937 random(5);
    Bytes palette;
    MapImage image = random_image(8, 8, 8, random, palette);
    // The plus turns each lambda into a plain function pointer, giving the list one type. The last
    // damage leaves 63 bytes where 8 x 8 pixels need 64.
    for (auto damage : {+[](MapImage& m) { m.bit_count = 2; }, +[](MapImage& m) { m.width = 0; },
                        +[](MapImage& m) { EXPECT_TRUE(m.pixels.resize(63)); }}) {
        Bytes bad_palette;
        std::mt19937 same(5);
        MapImage bad = random_image(8, 8, 8, same, bad_palette);
        damage(bad);
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_png_file(dir.file("a.png").c_str(), bad, 0), -1); }),
                  "error: create png header\n");
        // A bad image must be refused before the file is opened, or an empty one would be left
        // behind.
        EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));
    }
    const std::string missing = dir.file("no/such/dir.png");
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_png_file(missing.c_str(), image, 0), -1); }),
              "error: open '" + missing + "'\n");

    if (std::filesystem::exists("/dev/full")) {
        // Random pixels do not compress: the writes fail before the end.
        const MapImage big = random_image(1024, 1024, 24, random, palette);
        // The device exists already, so the 1 is needed to keep the overwrite question out of the
        // output.
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_png_file("/dev/full", big, 1), -1); }),
                  "error: write_png() - can't write png data\nerror: write png '/dev/full'\n");
    }
}

// Tile maps of random tiles, direct colour of few colours and noise: no
// file larger than optipng -o2 makes it from the same pixels.
TEST(PngFile, NoLargerThanOptipng) {
    if (!e2e::have_program("optipng")) GTEST_SKIP() << "optipng is not installed";
    TempDir dir;
    std::mt19937 random(11);
    struct Case {
        int bit_count;
        uint32_t tile;  // side of a tile; 1 for noise
        int tiles;      // different tiles
    };
    const Case cases[] = {{4, 16, 40}, {4, 32, 12}, {8, 14, 64}, {24, 16, 30}, {24, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit_count << " bits, tiles of " << c.tile);
        // Tile maps are 64 tiles a side, 1,024 pixels for tiles of 16, which the copying below
        // fills completely.
        const uint32_t side = c.tile == 1 ? 300 : 64 * c.tile;
        Bytes palette;
        MapImage image = random_image(side, side, c.bit_count, random, palette);
        if (c.tile > 1) {
            // Tiles of random pixels, out of 5 colours for direct colour, laid
            // out at random.
            const size_t bytes = static_cast<size_t>((c.bit_count + 7) / 8);
            Bytes sheet(static_cast<size_t>(c.tiles) * c.tile * c.tile * bytes);
            // Direct colour takes 0, 60, 120, 180 or 240 in each of its three bytes, at most 125
            // colours, so it fits a palette. Indexes stay below 16, valid for 4 and 8 bits alike.
            for (uint8_t& b : sheet) b = static_cast<uint8_t>(bytes == 3 ? random() % 5 * 60 : random() % 16);
            for (uint32_t ty = 0; ty < 64; ++ty)
                for (uint32_t tx = 0; tx < 64; ++tx) {
                    const size_t t = random() % static_cast<uint32_t>(c.tiles);
                    // The sheet holds its tiles one below the other, one tile wide: row 3 of tile
                    // 2, at 16 pixels a side, starts at pixel (2 x 16 + 3) x 16 = 560. In the map,
                    // rows are a full side apart.
                    for (uint32_t y = 0; y < c.tile; ++y)
                        std::memcpy(&image.pixels[((ty * c.tile + y) * size_t{side} + tx * c.tile) * bytes],
                                    &sheet[((t * c.tile + y) * c.tile) * bytes], c.tile * bytes);
                }
        }
        const std::string ours = dir.file("ours.png"), theirs = dir.file("theirs.png");
        ASSERT_EQ(write_png_file(ours.c_str(), image, 1), 0);
        // optipng rewrites its file in place, so it gets a copy. It starts from our own result,
        // and the test fails if it can save even one byte.
        std::filesystem::copy_file(ours, theirs, std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(e2e::tool_succeeds("optipng", {"-quiet", "-o2", theirs}));
        EXPECT_LE(std::filesystem::file_size(ours), std::filesystem::file_size(theirs));
    }
}

}  // namespace
