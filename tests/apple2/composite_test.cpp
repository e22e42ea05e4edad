#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "apple2_test_support.h"
#include "composite.h"
#include "output/map_output.h"
#include "render/render.h"

using namespace apple2;

namespace {

// The composite colour of one image, straight from the formulas, one line
// pair at a time, with the three arrays of doubles and the in-place hue
// pass; the tables of blur_composite must give the same bytes.
Bytes reference_composite(Bytes source, uint32_t width, uint32_t height, int join_ends, int phase) {
    const double hues[16] = {-99.9, 45, 315, 0, 225, -99.9, 270, 315, 135, 90, -99.9, 45, 180, 135, 225, -99.9};
    auto mix = [&](unsigned a, unsigned b) {
        double h1 = hues[a], h2 = hues[b];
        if (h1 < -1) return h2;
        if (h2 < -1) return h1;
        double m = (h1 + h2) / 2;
        if (h1 - h2 < -180 || h1 - h2 > 180) m += 180;
        while (m >= 360) m -= 360;
        return m;
    };
    auto bright = [](unsigned p) { return ((p & 1) + (p >> 1 & 1) + (p >> 2 & 1) + (p >> 3 & 1)) / 4.0; };
    if (join_ends && width < 10) join_ends = 0;
    const int w = static_cast<int>(width);
    const int margin = join_ends ? 0 : 10;
    std::vector<double> luma(width + 2 * margin), hue(width + 2 * margin), saturation(width + 2 * margin);
    auto at = [&](std::vector<double>& array, int x) -> double& {
        if (x < 0 || x >= w) {
            if (join_ends) return array[static_cast<size_t>((x + w) % w)];
            return array[static_cast<size_t>(x + margin)];
        }
        return array[static_cast<size_t>(x + margin)];
    };
    Bytes out(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; y += 2) {
        uint8_t* s = source.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < w; x += 14) {
            if (s[x] == 0xFF) s[x] = x > 0 ? s[x - 1] : (join_ends ? s[w - 1] : 0);
        }
        if (!join_ends) {
            for (int i = 0; i < 10; ++i) {
                for (auto* array : {&luma, &hue, &saturation}) {
                    (*array)[static_cast<size_t>(i)] = 0;
                    (*array)[static_cast<size_t>(w + 10 + i)] = 0;
                }
            }
        }
        auto lit = [&](int p) {
            if (p < 0 || p >= w) return join_ends ? s[(p + w) % w] != 0 : false;
            return s[p] != 0;
        };
        for (int x = 0; x < w; ++x) {
            unsigned a = 0, b = 0;
            for (int k = -2; k <= 2; ++k) {
                if (!lit(x + k)) continue;
                unsigned bit = 1u << (((x + k + phase + 2) % 4 + 4) % 4);
                if (k <= 1) a |= bit;
                if (k >= -1) b |= bit;
            }
            at(luma, x) = (bright(a) + bright(b)) / 2;
            at(hue, x) = mix(a, b);
        }
        for (int x = 0; x < w; ++x) {
            if (at(hue, x) < -1) {
                at(hue, x) = 0;
                at(saturation, x) = 0;
                continue;
            }
            int count = 0;
            for (int k = -1; k >= -6 && at(hue, x + k) == at(hue, x); --k) ++count;
            for (int k = 1; k <= 6 && at(hue, x + k) == at(hue, x); ++k) ++count;
            at(saturation, x) = (count + 6) / 18.0;
        }
        uint8_t* line = out.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < w; ++x) {
            double l = at(luma, x);
            uint8_t* pixel = line + 3 * x;
            if (l == 0) {
                pixel[0] = pixel[1] = pixel[2] = 0;
                continue;
            }
            if (s[x] == 0) l = l * at(saturation, x);
            double sat = at(saturation, x) * 0.7;
            double h = at(hue, x) + 10;
            if (h > 360) h -= 360;
            double i = std::sin(h * 3.141592653589793 / 180) * sat * 0.595716;
            double q = std::cos(h * 3.141592653589793 / 180) * sat * 0.522591;
            auto channel = [](double v) { return static_cast<uint8_t>(std::clamp(static_cast<int>(v), 0, 255)); };
            pixel[2] = channel((l + 0.9563 * i + 0.621 * q) * 255);
            pixel[1] = channel((l - 0.2721 * i - 0.6474 * q) * 255);
            pixel[0] = channel((l - 1.107 * i + 1.7046 * q) * 255);
        }
        if (y + 1 < height) std::copy_n(line, width * 3, line + width * 3);
    }
    return out;
}

MapImage image_of(const Bytes& even_line, uint32_t height = 2) {
    MapImage image;
    image.width = static_cast<uint32_t>(even_line.size());
    image.height = height;
    image.bit_count = 4;
    image.data_size = image.width * height;
    image.pixels.assign(image.data_size, 0x77);  // odd lines are ignored
    for (uint32_t y = 0; y < height; y += 2) std::copy(even_line.begin(), even_line.end(), image.pixels.begin() + y * image.width);
    image.palette = reinterpret_cast<const uint8_t*>("palette");
    return image;
}

// Red, green, blue of pixel x on line y.
std::array<int, 3> rgb(const MapImage& image, uint32_t x, uint32_t y = 0) {
    const uint8_t* p = image.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 3;
    return {p[2], p[1], p[0]};
}

TEST(BlurComposite, LoneDoubledDot) {
    Bytes line(28, 0);
    line[8] = line[9] = 1;
    MapImage image = image_of(line);
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(blur_composite(image, 0, 2), 0); }), "");
    EXPECT_EQ(image.bit_count, 24);
    EXPECT_EQ(image.data_size, 28u * 2 * 3);
    EXPECT_EQ(image.pixels.size(), 28u * 2 * 3);
    EXPECT_EQ(image.palette, nullptr);
    EXPECT_EQ(rgb(image, 8), (std::array<int, 3>{156, 102, 180}));
    EXPECT_EQ(rgb(image, 9), (std::array<int, 3>{156, 102, 180}));
    for (uint32_t x = 0; x < 28; ++x) {
        const bool tinted = x >= 6 && x <= 11;
        const auto color = rgb(image, x);
        EXPECT_EQ(color != (std::array<int, 3>{0, 0, 0}), tinted) << x;
        if (x != 8 && x != 9 && tinted) {
            EXPECT_LT(color[0] + color[1] + color[2], 156 + 102 + 180) << x;
        }
        EXPECT_EQ(rgb(image, x, 1), color) << x;
    }
}

TEST(BlurComposite, FullyLitLine) {
    const Bytes line(40, 1);
    MapImage joined = image_of(line);
    ASSERT_EQ(blur_composite(joined, 1, 2), 0);
    for (uint32_t x = 0; x < 40; ++x) EXPECT_EQ(rgb(joined, x), (std::array<int, 3>{255, 255, 255})) << x;

    MapImage open = image_of(line);
    ASSERT_EQ(blur_composite(open, 0, 2), 0);
    for (uint32_t x = 0; x < 40; ++x) {
        const bool end = x < 2 || x >= 38;
        EXPECT_EQ(rgb(open, x) != (std::array<int, 3>{255, 255, 255}), end) << x;
    }
}

TEST(BlurComposite, DarkLineIsBlack) {
    MapImage image = image_of(Bytes(56, 0), 4);
    ASSERT_EQ(blur_composite(image, 1, 2), 0);
    EXPECT_EQ(Bytes(image.pixels.begin(), image.pixels.end()), Bytes(56 * 4 * 3, 0));
}

TEST(BlurComposite, NarrowImageIsNotJoined) {
    const Bytes line = {1, 0, 0, 1, 1, 0, 0, 1};
    MapImage joined = image_of(line, 4);
    MapImage open = image_of(line, 4);
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(blur_composite(joined, 1, 2), 0); }),
              "WARNING: too narrow width ... set join_ends to 0\n");
    ASSERT_EQ(blur_composite(open, 0, 2), 0);
    EXPECT_EQ(Bytes(joined.pixels.begin(), joined.pixels.end()), Bytes(open.pixels.begin(), open.pixels.end()));
}

TEST(BlurComposite, TablesGiveTheFormulasBytes) {
    std::mt19937 random(20240601);
    for (uint32_t width : {10u, 14u, 29u, 56u, 1792u}) {
        for (int join_ends : {0, 1}) {
            for (int phase : {0, 1, 2, 3}) {
                for (int density : {2, 5, 9}) {
                    SCOPED_TRACE(testing::Message() << width << " " << join_ends << " " << phase << " " << density);
                    const uint32_t height = 6;
                    Bytes pixels(static_cast<size_t>(width) * height);
                    for (size_t i = 0; i < pixels.size(); ++i) {
                        pixels[i] = static_cast<int>(random() % 10) < density;
                        if ((i % width) % 14 == 0 && random() % 3 == 0) pixels[i] = 0xFF;
                    }
                    const Bytes expected = reference_composite(pixels, width, height, join_ends, phase);
                    MapImage image;
                    image.width = width;
                    image.height = height;
                    image.pixels.assign(pixels.begin(), pixels.end());
                    ASSERT_EQ(blur_composite(image, join_ends, phase), 0);
                    ASSERT_EQ(Bytes(image.pixels.begin(), image.pixels.end()), expected);
                }
            }
        }
    }
}

TEST(BlurComposite, TallImagesGiveTheFormulasBytes) {
    // Many line pairs, made from the last up in place: an odd last line has
    // no copy below it.
    for (uint32_t height : {300u, 301u, 129u}) {
        for (int join_ends : {0, 1}) {
            SCOPED_TRACE(testing::Message() << height << " " << join_ends);
            const uint32_t width = 56;
            Bytes pixels(static_cast<size_t>(width) * height);
            for (size_t i = 0; i < pixels.size(); ++i) {
                pixels[i] = random() % 10 < 4;
                if ((i % width) % 14 == 0 && random() % 3 == 0) pixels[i] = 0xFF;
            }
            MapImage image;
            image.width = width;
            image.height = height;
            image.pixels.assign(pixels.begin(), pixels.end());
            ASSERT_EQ(blur_composite(image, join_ends, 2), 0);
            EXPECT_EQ(Bytes(image.pixels.begin(), image.pixels.end()),
                      reference_composite(pixels, width, height, join_ends, 2));
        }
    }
}

TEST(BlurComposite, MadeWhileWrittenFromTheTilesWritesTheSameFile) {
    // The colours made pair by pair from the chosen tiles while the bitmap
    // is written, and those of the drawn pixels, give the same file: rows
    // with padding, narrow and wide maps, both ends, many bands of pairs.
    // Cells as wide as the game's (28) and twice that have their line
    // pieces kept and found again: maps of a few different tiles, whose
    // pieces repeat at the ends and within a line, and of many, which fill
    // the pieces' room; one scratch record serves map after map.
    for (auto [w, h] : {std::pair{5, 3}, std::pair{28, 8}, std::pair{28, 16}, std::pair{56, 6}}) {
        for (int codes : {64, 3}) {
            CompositeScratch kept;
            for (int join_ends : {0, 1, 0}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " " << codes << " tiles, join " << join_ends);
                TempDir dir;
                Bytes files[2];
                for (bool while_written : {false, true}) {
                    TiledMap map;
                    make_tiled_map(map, w, h, static_cast<uint32_t>(w + h + codes), codes);
                    CompositeScratch scratch;
                    RunMemory memory;
                    const std::string path = dir.file(while_written ? "made.bmp" : "pixels.bmp");
                    if (while_written) {
                        const auto pairs = composite_pairs(map.image, map.sheet, join_ends, 2, kept);
                        ASSERT_TRUE(pairs.has_value());
                        ASSERT_EQ(write_bitmap_file(path.c_str(), map.image, *pairs, 0, memory), 0);
                    } else {
                        draw_tile_grid(map.image, map.sheet);
                        ASSERT_EQ(blur_composite(map.image, join_ends, 2, scratch), 0);
                        ASSERT_EQ(write_bitmap_file(path.c_str(), map.image, 0), 0);
                    }
                    files[while_written] = read_whole_file(path);
                }
                EXPECT_FALSE(files[0].empty());
                EXPECT_EQ(files[1], files[0]);
            }
        }
    }
}

TEST(BlurComposite, ReadsTheOneBytePixelsAtTheStartOfAWiderBuffer) {
    // After one map the buffer holds 24-bit pixels; the next map is rendered
    // into its first width x height bytes.
    Bytes line(28, 0);
    line[8] = line[9] = 1;
    MapImage image = image_of(line);
    ASSERT_EQ(blur_composite(image, 0, 2), 0);
    const Bytes first(image.pixels.begin(), image.pixels.end());
    std::fill(image.pixels.begin(), image.pixels.end(), 0x55);
    std::copy(line.begin(), line.end(), image.pixels.begin());
    ASSERT_EQ(blur_composite(image, 0, 2), 0);
    EXPECT_EQ(Bytes(image.pixels.begin(), image.pixels.end()), first);
}

TEST(MixHue, TakesTheShorterWayRound) {
    EXPECT_EQ(mix_hue(0, 1), 45);    // no hue + 45
    EXPECT_EQ(mix_hue(2, 5), 315);   // 315 + no hue
    EXPECT_EQ(mix_hue(1, 2), 0);     // 45 and 315 meet at 0, not 180
    EXPECT_EQ(mix_hue(3, 2), 337.5);
    EXPECT_EQ(mix_hue(9, 12), 135);
    EXPECT_LT(mix_hue(5, 10), -1);
}

// The colour table is made while compiling from the sines and cosines
// written out in composite.h: they must be the C library's, bit for bit.
TEST(CompositeTurns, AreTheLibrarysSinesAndCosines) {
    for (int k = 0; k < 16; ++k) {
        volatile double radians = (k * 22.5 + 10) * 3.141592653589793 / 180;  // computed at run time
        EXPECT_EQ(composite_turns[k].sine, std::sin(radians)) << k;
        EXPECT_EQ(composite_turns[k].cosine, std::cos(radians)) << k;
    }
}

}  // namespace
