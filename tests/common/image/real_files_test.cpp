// Bitmaps that no one here wrote: files made by ImageMagick and the BMP Suite.
// Our reader must read them to the pixels ImageMagick decodes, or refuse them
// with a message; ImageMagick must decode what our writer makes.
#include <random>
#include <sstream>

#include "image/bitmap.h"
#include "outside_decoders.h"
#include "program_under_test.h"
#include "test_files.h"

namespace {

// Our pixels as red, green, blue.
Bytes as_rgb(const BitmapHeader& h, const Bytes& palette, const Bytes& pixels) {
    Bytes rgb;
    const size_t count = static_cast<size_t>(h.width) * h.height;
    // Rounding up to whole bytes gives 1 byte for 1, 4 and 8 bits, 2 for 16, 3 for 24 and 4 for
    // 32, so indexed pixels take a byte each, whatever their depth.
    const int bytes = (h.bit_count + 7) / 8;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels.data() + i * bytes;
        // An index is swapped for the address of its four-byte palette entry, which starts blue,
        // green, red like a direct pixel, so the last branch serves both. The index must lie
        // within the palette; nothing here checks it.
        if (h.bit_count <= 8) p = palette.data() + 4 * p[0];
        if (h.bit_count == 16) {
            const int v = p[0] | p[1] << 8;
            for (int shift : {10, 5, 0}) {
                const int c = (v >> shift) & 31;
                // Repeating the top three bits in the low ones stretches 0..31 over the whole of
                // 0..255: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
                rgb.push_back(static_cast<uint8_t>((c << 3) | (c >> 2)));
            }
        } else {
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    }
    return rgb;
}

struct Read {
    int result = 0;
    std::string printed;
    BitmapHeader header;
    Bytes palette, pixels;
};

Read read_file(const std::string& path) {
    Read r;
    FilePtr in = open_file(path.c_str(), "rb");
    // The reader's messages are captured while the lambda stores its result, so a caller can test
    // for failure and still show or search the text.
    r.printed = printed_by([&] { r.result = read_bitmap(in.get(), r.header, &r.palette, &r.pixels, 0); });
    return r;
}

TEST(RealFiles, ImageMagickBitmapsReadToTheSamePixels) {
    if (e2e::magick().empty()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    const std::pair<int, const char*> kinds[] = {{1, "-colors 2 -type Palette"},
                                                 {4, "-colors 16 -type Palette"},
                                                 {8, "-colors 64 -type Palette"},
                                                 {24, "-type TrueColor"},
                                                 {32, "-alpha set -define bmp3:alpha=true"}};
    for (const auto& [bit_count, options] : kinds) {
        // Bitmap rows are padded to a multiple of four bytes, and these widths fall on both sides
        // of byte and row limits. At 1 bit, 31 pixels fit in 4 bytes while 33 need 5, padded to 8;
        // at 24 bits, 7 pixels take 21 bytes, padded to 24.
        for (int width : {1, 7, 9, 31, 33}) {
            SCOPED_TRACE(testing::Message() << bit_count << " bits, width " << width);
            const std::string bmp = dir.file("im.bmp");
            std::vector<std::string> arguments = {"-size", std::to_string(width) + "x64", "gradient:red-blue",
                                                  "-compress", "none"};
            // Each word of the options must become an argument of its own, and the output name has
            // to follow them all.
            std::istringstream words(options);
            for (std::string word; words >> word;) arguments.push_back(word);
            arguments.push_back("BMP3:" + bmp);
            ASSERT_TRUE(e2e::run_magick(arguments));
            const Read r = read_file(bmp);
            ASSERT_EQ(r.result, 0) << r.printed;
            // Without this check ImageMagick could pick another depth for the file, and the case
            // would pass without testing the one it names.
            EXPECT_EQ(r.header.bit_count, bit_count);
            Bytes expected;
            // The expected pixels are decoded from the finished file, not worked out from the
            // gradient, so colours lost to the reduced palette don't count as differences.
            ASSERT_TRUE(e2e::magick_rgb(bmp, dir, expected));
            EXPECT_EQ(as_rgb(r.header, r.palette, r.pixels), expected);
        }
    }
}

TEST(RealFiles, ImageMagickDecodesOurBitmaps) {
    if (e2e::magick().empty()) GTEST_SKIP() << "ImageMagick is not installed";
    TempDir dir;
    // The fixed seed gives the same palettes and pixels on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (uint16_t bit_count : {1, 4, 8, 24, 32}) {
        for (uint32_t width : {1u, 7u, 9u, 31u, 33u}) {
            SCOPED_TRACE(testing::Message() << bit_count << " bits, width " << width);
            const uint32_t height = 5;
            BitmapHeader h;
            create_bitmap_header(h, width, height, bit_count);
            const int entries = bitmap_palette_entries(bit_count);
            Bytes palette(4 * entries);
            for (uint8_t& b : palette) b = static_cast<uint8_t>(random());
            for (int i = 0; i < entries; ++i) palette[4 * i + 3] = 0;
            Bytes pixels(width * height * ((bit_count + 7) / 8));
            // With a palette the remainder keeps each index inside it, for example 0 or 1 for two
            // entries. Without one, the bytes take the full range 0..255.
            for (uint8_t& b : pixels) b = static_cast<uint8_t>(random() % (entries ? entries : 256));
            // A 32-bit file's fourth byte is left 0, which ImageMagick may read as alpha.
            if (bit_count == 32)
                for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
            const std::string bmp = dir.file("ours.bmp");
            {
                // The inner block ends the life of `out` before ImageMagick opens the same path,
                // so the decoder isn't run while the test still holds the file.
                FilePtr out = open_file(bmp.c_str(), "wb");
                ASSERT_EQ(write_bitmap(out.get(), h, entries ? palette.data() : nullptr, pixels.data()), 0);
            }
            Bytes decoded;
            ASSERT_TRUE(e2e::magick_rgb(bmp, dir, decoded));
            EXPECT_EQ(decoded, as_rgb(h, palette, pixels));
        }
    }
}

TEST(RealFiles, BmpSuiteIsReadRightOrRefused) {
    const std::filesystem::path suite = U2_BMPSUITE_DIR;
    if (!std::filesystem::exists(suite)) GTEST_SKIP() << "no BMP Suite at " << suite;
    TempDir dir;
    int read = 0, refused = 0, compared = 0;
    for (const char* group : {"g", "q", "b", "x"}) {
        for (const auto& entry : std::filesystem::directory_iterator(suite / group)) {
            const std::string path = entry.path().string();
            SCOPED_TRACE(path);
            const Read r = read_file(path);
            if (r.result < 0) {
                ++refused;
                // A refusal counts as correct only if it came with an error message; a silent
                // failure fails the test.
                EXPECT_NE(r.printed.find("error: "), std::string::npos);
                continue;
            }
            ++read;
            Bytes expected;
            // Files in group "b" may be read or refused, but their pixels aren't compared.
            // Elsewhere a file that ImageMagick is missing for or can't decode is passed over too,
            // so it still counts as read but not as compared.
            if (std::string(group) != "b" && !e2e::magick().empty() && e2e::magick_rgb(path, dir, expected)) {
                ++compared;
                EXPECT_EQ(as_rgb(r.header, r.palette, r.pixels), expected);
            }
        }
    }
    // These floors keep the test from passing on empty directories, or with a reader that refuses
    // everything or accepts everything.
    EXPECT_GT(read, 5);
    EXPECT_GT(refused, 20);
    // The counts go into the test report because `compared` may be 0 without failing, as when
    // ImageMagick isn't installed.
    RecordProperty("read", read);
    RecordProperty("compared", compared);
}

}  // namespace
