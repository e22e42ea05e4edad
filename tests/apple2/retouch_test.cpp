/*
 * Checks the retouching that turns lines of lit and dark dots into colours. The colours come from
 * the even line of each pair and go to both lines. Short lines with known results come first; then
 * the four-pixel groups and whole lines are held against retouch_color, the formula for one pixel.
 * Last, a bitmap coloured while it is written from tiles must equal, byte for byte, one drawn,
 * retouched and then written.
 */
#include <gtest/gtest.h>

#include <random>

#include "apple2_test_support.h"
#include "output/map_output.h"
#include "render/render.h"
#include "retouch.h"

using namespace apple2;

namespace {

constexpr uint32_t width = 28;
// Stands for a dot that repeats its left neighbour. The tests place it only at multiples of 14.
constexpr uint8_t marker = 0xFF;

// A 28 x 2 image whose even line is `line`, retouched; returns both lines.
std::pair<Bytes, Bytes> retouched(const Bytes& line, int wrap, int soft) {
    MapImage image;
    image.width = width;
    image.height = 2;
    image.bit_count = 4;
    image.pixels.assign(line.begin(), line.end());
    EXPECT_TRUE(image.pixels.resize(2 * width));
    // The odd line starts with a value that no expected colour has, so a line left unwritten shows
    // up.
    std::fill(image.pixels.begin() + width, image.pixels.end(), 0x33);
    retouch_colors(image, wrap, soft);
    return {Bytes(image.pixels.begin(), image.pixels.begin() + width), Bytes(image.pixels.begin() + width, image.pixels.end())};
}

Bytes line_with(std::initializer_list<std::pair<int, uint8_t>> pixels) {
    Bytes line(width, 0);
    for (auto [x, value] : pixels) line[static_cast<size_t>(x)] = value;
    return line;
}

TEST(RetouchColors, Neighbourhoods) {
    // A lit dot at x contributes the bit 1 << (x % 4). Dot 5 gives 2, dots 8 and 9 give 1 + 2 = 3,
    // and dots 11 and 12 give 8 + 1 = 9.
    struct Case {
        const char* what;
        Bytes line;
        // With wrap the line is a ring: a marker at 0 copies dot 27, and both pixels get 8 + 1 =
        // 9. Without it, dots beyond either end count as dark.
        int wrap;
        // Soft lets a lone dot colour the dark pixels beside it, so dot 5 gives 2 at 4, 5 and 6;
        // sharp leaves those at 0.
        int soft;
        Bytes expected;
    } cases[] = {
        {"single pixel, sharp", line_with({{5, 1}}), 0, 0, line_with({{5, 2}})},
        {"single pixel, soft", line_with({{5, 1}}), 0, 1, line_with({{4, 2}, {5, 2}, {6, 2}})},
        {"run of four, sharp", line_with({{4, 1}, {5, 1}, {6, 1}, {7, 1}}), 0, 0,
         line_with({{4, 3}, {5, 15}, {6, 15}, {7, 12}})},
        {"doubled dot at phases 0 and 1", line_with({{8, 1}, {9, 1}}), 0, 0, line_with({{8, 3}, {9, 3}})},
        {"doubled dot at phases 2 and 3", line_with({{10, 1}, {11, 1}}), 0, 0, line_with({{10, 12}, {11, 12}})},
        {"doubled dot shifted by a marker", line_with({{0, marker}, {1, 1}, {2, 1}}), 0, 0,
         line_with({{1, 6}, {2, 6}})},
        {"marker takes its left neighbour", line_with({{13, 1}, {14, marker}}), 0, 0, line_with({{13, 6}, {14, 6}})},
        {"doubled dot at phases 3 and 0", line_with({{11, 1}, {12, 1}}), 0, 0, line_with({{11, 9}, {12, 9}})},
        {"last pixel colours the first with wrap", line_with({{27, 1}}), 1, 1, line_with({{26, 8}, {27, 8}, {0, 8}})},
        {"but not without", line_with({{27, 1}}), 0, 1, line_with({{26, 8}, {27, 8}})},
        {"marker at 0 takes the last pixel with wrap", line_with({{0, marker}, {27, 1}}), 1, 0,
         line_with({{27, 9}, {0, 9}})},
        {"marker at 0 is dark without wrap", line_with({{0, marker}, {27, 1}}), 0, 0, line_with({{27, 8}})},
        {"dark line", Bytes(width, 0), 1, 1, Bytes(width, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto [even, odd] = retouched(c.line, c.wrap, c.soft);
        EXPECT_EQ(odd, c.expected);
        EXPECT_EQ(even, odd);
    }
}

TEST(RetouchColors, FourPixelGroupsMatchThePixelFormula) {
    for (bool soft : {false, true}) {
        for (unsigned window = 0; window < 256; ++window) {
            // Four pixels share one window of 8 dots, from two left of the first to two right of
            // the last. Pixel i sees bits i to i + 4, and its colour is byte i of the result.
            // Using i as the phase means that a group starts at a multiple of 4.
            const uint32_t colors = retouch_colors4(window, soft);
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(colors >> (8 * i) & 0xFF, retouch_color((window >> i) & 31, i, soft)) << window << " " << i;
        }
    }
}

// Random lines of many widths (line ends, the four-pixel groups and the
// sixteen-pixel steps falling everywhere) against the formula pixel by pixel.
TEST(RetouchColors, WholeLinesMatchThePixelFormula) {
    // The fixed seed gives the same lines on each run, so a failure can be repeated.
    std::mt19937 random(13);
    for (uint32_t w : {1u, 2u, 5u, 6u, 17u, 18u, 19u, 28u, 33u, 34u, 35u, 56u, 1792u}) {
        for (int wrap : {0, 1}) {
            for (int soft : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "width " << w << " wrap " << wrap << " soft " << soft);
                Bytes line(w);
                for (size_t x = 0; x < w; ++x) {
                    line[x] = random() % 3 == 0 ? static_cast<uint8_t>(1 + random() % 3) : 0;
                    if (x % 14 == 0 && random() % 3 == 0) line[x] = marker;
                }
                Bytes dots = line;
                for (size_t x = 0; x < w; x += 14) {
                    // Markers are resolved from left to right in a copy. For x > 0 the left
                    // neighbour is never a marker itself, as they are 14 apart. With width 1 and
                    // wrap a marker copies itself and so counts as lit.
                    if (dots[x] == marker) dots[x] = x > 0 ? dots[x - 1] : (wrap ? dots[w - 1] : 0);
                }
                auto lit = [&](int64_t p) {
                    if (p < 0 || p >= static_cast<int64_t>(w)) {
                        if (!wrap) return false;
                        // The remainder of a negative number is not positive in C++, hence the
                        // second step: for p = -1 and w = 28 it gives -1 + 28 = 27.
                        p = (p % w + w) % w;
                    }
                    return dots[static_cast<size_t>(p)] != 0;
                };
                Bytes expected(w);
                for (size_t x = 0; x < w; ++x) {
                    unsigned window = 0;
                    // Bit 2 is the pixel itself, bits 0 and 1 the dots to its left, bits 3 and 4
                    // those to its right.
                    for (int k = -2; k <= 2; ++k) window |= static_cast<unsigned>(lit(static_cast<int64_t>(x) + k)) << (k + 2);
                    expected[x] = retouch_color(window, static_cast<int>(x & 3), soft != 0);
                }
                MapImage image;
                image.width = w;
                image.height = 3;  // the last line has no partner and stays
                image.pixels.assign(line.begin(), line.end());
                ASSERT_TRUE(image.pixels.resize(3 * static_cast<size_t>(w)));
                std::fill(image.pixels.begin() + w, image.pixels.end(), 0x44);
                retouch_colors(image, wrap, soft);
                EXPECT_EQ(Bytes(image.pixels.begin(), image.pixels.begin() + w), expected);
                EXPECT_EQ(Bytes(image.pixels.begin() + w, image.pixels.begin() + 2 * w), expected);
                EXPECT_EQ(Bytes(image.pixels.begin() + 2 * w, image.pixels.end()), Bytes(w, 0x44));
            }
        }
    }
}

}  // namespace

TEST(RetouchColors, MadeWhileWrittenFromTheTilesWritesTheSameFile) {
    // The colours made pair by pair from the chosen tiles while the bitmap
    // is written, and the colours of the drawn pixels, give the same file:
    // odd tile widths (a half-filled last byte), markers, both forms and
    // both ends, one band of pairs and more bands than the writer keeps.
    for (auto [w, h] : {std::pair{7, 3}, std::pair{28, 2}, std::pair{28, 20}}) {
        for (int soft : {0, 1}) {
            for (int wrap : {0, 1}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << soft << " " << wrap);
                TempDir dir;
                Bytes files[2];
                for (bool while_written : {false, true}) {
                    // Each way gets a fresh map, because drawing and retouching change the pixels
                    // of map.image.
                    TiledMap map;
                    make_tiled_map(map, w, h, static_cast<uint32_t>(w * h));
                    RetouchScratch scratch;
                    RunMemory memory;
                    const std::string path = dir.file(while_written ? "made.bmp" : "pixels.bmp");
                    const auto pairs = retouch_pairs(map.image, map.sheet, wrap, soft, scratch);
                    EXPECT_TRUE(pairs.has_value());
                    // EXPECT_TRUE does not stop the test, so pairs is tested again before it is
                    // dereferenced.
                    if (while_written && pairs) {
                        ASSERT_EQ(write_bitmap_file(path.c_str(), map.image, *pairs, 0, memory), 0);
                    } else {
                        draw_tile_grid(map.image, map.sheet);
                        retouch_colors(map.image, wrap, soft);
                        ASSERT_EQ(write_bitmap_file(path.c_str(), map.image, 0), 0);
                    }
                    files[while_written] = read_whole_file(path);
                }
                // Two empty results would compare equal, so the first must hold something.
                EXPECT_FALSE(files[0].empty());
                EXPECT_EQ(files[1], files[0]);
            }
        }
    }
}
