// PNG files of map images, checked by decoders that are not ours: the PNG
// and the bitmap file of the same image must decode to the same pixels
// (ImageMagick, and Pillow for the PNG), and pngcheck must pass the PNG.
#include <zlib.h>

#include <cstring>
#include <random>

#include "bitmap.h"
#include "map_output.h"
#include "png.h"
#include "program_under_test.h"
#include "test_files.h"

namespace {

// Tries fixed paths in order and returns the first that exists, or an empty string when there is
// none; the pixel test skips on that empty result before any decoding starts.
std::string magick() {
    for (const char* candidate : {"/usr/bin/convert", "/usr/local/bin/convert"})
        if (std::filesystem::exists(candidate)) return candidate;
    return {};
}

// The decoders' pixels: red, green, blue, top row first.
bool magick_rgb(const std::string& image, const TempDir& dir, Bytes& rgb) {
    const std::string out = dir.file("decoded.rgb");
    // Each decoding goes to the same file, so the last one is removed first; otherwise its pixels
    // could be taken for this image's.
    std::filesystem::remove(out);
    // The "rgb:" prefix asks for raw samples without a header, and the depth of 8 makes each
    // sample one byte, so a w x h image gives 3 * w * h bytes.
    if (!e2e::tool_succeeds(magick(), {image, "-depth", "8", "rgb:" + out})) return false;
    rgb = read_whole_file(out);
    return true;
}

// Pillow's decoding of each PNG into the file of the same name with ".pillow"
// added, all in one process.
bool pillow_rgb(const std::vector<std::string>& images) {
    std::vector<std::string> arguments = {
        "-c",
        "import sys; from PIL import Image\n"
        "for f in sys.argv[1:]: open(f + '.pillow', 'wb').write(Image.open(f).convert('RGB').tobytes())"};
    // With "-c", Python puts "-c" itself in sys.argv[0], so the paths appended here are what the
    // script sees as sys.argv[1:].
    arguments.insert(arguments.end(), images.begin(), images.end());
    return e2e::tool_succeeds(e2e::pillow_python(), arguments);
}

// The casts come before the shifts because a plain int would overflow on a first byte of 0x80 or
// more. Bytes 00 00 00 0D give 13, the length of an IHDR chunk.
uint32_t get_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The chunks of a PNG file in order, and its IDAT data inflated.
struct PngParts {
    std::vector<std::string> chunks;
    Bytes header, palette, inflated;
};

PngParts split_png(const Bytes& file) {
    PngParts parts;
    Bytes compressed;
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte CRC, so 12 bytes is the smallest one and 12 + length leads to the next. The CRC is
    // stepped over, not checked.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = get_be32(&file[at]);
        const std::string type(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8);
        const Bytes data(file.begin() + static_cast<long>(at) + 8, file.begin() + static_cast<long>(at + 8 + length));
        parts.chunks.push_back(type);
        if (type == "IHDR") parts.header = data;
        if (type == "PLTE") parts.palette = data;
        // The IDAT chunks are pieces of one zlib stream, so they are joined in file order and
        // inflated only after the loop.
        if (type == "IDAT") compressed.insert(compressed.end(), data.begin(), data.end());
        at += 12 + length;
    }
    // Room for 64 MiB; the largest image split here needs 480 * (1 + 640 * 3) = 922,080 bytes.
    // uncompress() replaces size with the real length, and a failure makes it 0, which the
    // caller's size check then reports.
    uLongf size = 64 << 20;
    parts.inflated.resize(size);
    if (uncompress(parts.inflated.data(), &size, compressed.data(), compressed.size()) != Z_OK) size = 0;
    parts.inflated.resize(size);
    return parts;
}

// The image only points into the caller's palette, so that buffer must outlive the image and stay
// unchanged while it is used.
MapImage random_image(uint32_t width, uint32_t height, int bit_count, std::mt19937& random, Bytes& palette) {
    MapImage image;
    image.width = width;
    image.height = height;
    image.bit_count = bit_count;
    const int entries = bitmap_palette_entries(bit_count);
    palette.assign(4 * static_cast<size_t>(entries), 0);
    for (uint8_t& b : palette) b = static_cast<uint8_t>(random());
    image.palette = entries > 0 ? palette.data() : nullptr;
    // Pixels take whole bytes here even when the file packs them: 1, 4 and 8 bits use one byte
    // each, 16 bits two, 24 bits three.
    image.pixels.resize(size_t{width} * height * static_cast<size_t>((bit_count + 7) / 8));
    // With a palette each byte is an index, so it is kept below the number of entries; without one
    // any byte value will do.
    for (uint8_t& b : image.pixels) b = static_cast<uint8_t>(random() % (entries > 0 ? entries : 256));
    return image;
}

TEST(PngFile, DecodesToThePixelsOfTheBitmap) {
    // Without ImageMagick the whole test is skipped, since its decoding of the bitmap is also what
    // Pillow's pixels are compared with.
    if (magick().empty()) GTEST_SKIP() << "ImageMagick is not installed";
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
    std::vector<std::string> pngs;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bit_count << " bits, " << c.width << " x " << c.height);
        Bytes palette;
        const MapImage image = random_image(c.width, c.height, c.bit_count, random, palette);
        const std::string name = "map" + std::to_string(pngs.size());
        const std::string bmp = dir.file(name + ".bmp"), png = dir.file(name + ".png");
        pngs.push_back(png);
        ASSERT_EQ(write_bitmap_file(bmp.c_str(), image, 1), 0);
        ASSERT_EQ(write_png_file(png.c_str(), image, 1), 0);

        const bool indexed = c.bit_count <= 8;
        const PngParts parts = split_png(read_whole_file(png));
        EXPECT_EQ(parts.chunks.front(), "IHDR");
        EXPECT_EQ(parts.chunks.back(), "IEND");
        ASSERT_EQ(parts.header.size(), 13u);
        EXPECT_EQ(parts.header[8], indexed ? c.bit_count : 8);  // bit depth
        EXPECT_EQ(parts.header[9], indexed ? 3 : 2);            // indexed or RGB
        // Three bytes an entry in the file, against four in the image's palette: 4 bits give 3 <<
        // 4 = 48 bytes.
        EXPECT_EQ(parts.palette.size(), indexed ? 3u << c.bit_count : 0u);
        // Every row starts with a filter byte. At 4 bits and 21 pixels the packed row is 11 bytes,
        // so a row takes 12 and the three rows 36.
        const size_t row = 1 + static_cast<size_t>(png_row_size(c.width, c.bit_count));
        ASSERT_EQ(parts.inflated.size(), row * c.height);
        for (uint32_t r = 0; r < c.height; ++r) EXPECT_EQ(parts.inflated[r * row], 0) << "filter of row " << r;

        Bytes from_bmp, from_png;
        ASSERT_TRUE(magick_rgb(bmp, dir, from_bmp));
        ASSERT_TRUE(magick_rgb(png, dir, from_png));
        // Checked besides the comparison, because two equally short or empty decodings would also
        // be equal.
        EXPECT_EQ(from_png.size(), size_t{c.width} * c.height * 3);
        EXPECT_TRUE(from_png == from_bmp);
        // Keeps the bitmap's pixels beside the PNG for the Pillow comparison after the loop.
        write_whole_file(png + ".magick", from_bmp);
    }
    if (pillow) {
        ASSERT_TRUE(pillow_rgb(pngs));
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
    // Empty input, the end of the file at once, must count as a no.
    for (const auto& [answer, result] : {std::pair{"n\n", -1}, {"", -1}, {"Y\n", 0}}) {
        SCOPED_TRACE(answer);
        write_whole_file(path, old_content);
        write_whole_file(dir.file("stdin"), Bytes(answer, answer + std::strlen(answer)));
        // Reopening for each answer starts reading at the beginning and clears the end-of-file
        // state left by the round before.
        ASSERT_NE(std::freopen(dir.file("stdin").c_str(), "rb", stdin), nullptr);
        // Starts at a value that is neither expected result, so a result that was never set shows.
        int written = 1;
        EXPECT_EQ(printed_by([&] { written = write_png_file(path.c_str(), image, 0); }),
                  "'" + path + "' already exists\noverwrite ? (Y or N): ");
        EXPECT_EQ(written, result);
        EXPECT_EQ(read_whole_file(path) == old_content, result != 0);
    }
    // The "Y" round left a PNG here, so the old content is put back before replacing without a
    // question.
    write_whole_file(path, old_content);
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_png_file(path.c_str(), image, 1), 0); }), "");
    const Bytes replaced = read_whole_file(path);
    ASSERT_GT(replaced.size(), 8u);
    EXPECT_EQ(replaced[1], 'P');
}

TEST(PngFile, Failures) {
    TempDir dir;
    std::mt19937 random(5);
    Bytes palette;
    MapImage image = random_image(8, 8, 8, random, palette);
    // The plus turns each lambda into a plain function pointer, giving the list a single type. 63
    // bytes is one short of the 8 x 8 pixels.
    for (auto damage : {+[](MapImage& m) { m.bit_count = 2; }, +[](MapImage& m) { m.width = 0; },
                        +[](MapImage& m) { EXPECT_TRUE(m.pixels.resize(63)); }}) {
        Bytes bad_palette;
        // The same seed each time, so the damage is the only difference between a bad image and
        // the good one.
        std::mt19937 same(5);
        MapImage bad = random_image(8, 8, 8, same, bad_palette);
        damage(bad);
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_png_file(dir.file("a.png").c_str(), bad, 0), -1); }),
                  "error: create png header\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));
    }
    const std::string missing = dir.file("no/such/dir.png");
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_png_file(missing.c_str(), image, 0), -1); }),
              "error: open '" + missing + "'\n");

    if (std::filesystem::exists("/dev/full")) {
        // Random pixels do not compress: the writes fail before the end.
        const MapImage big = random_image(1024, 1024, 24, random, palette);
        // The device already exists, so 1 is passed to avoid the overwrite question; opening
        // succeeds and the writes fail for lack of space.
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_png_file("/dev/full", big, 1), -1); }),
                  "error: write_png() - can't write png data\nerror: write png '/dev/full'\n");
    }
}

}  // namespace
