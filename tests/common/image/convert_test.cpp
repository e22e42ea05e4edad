#include "image/convert.h"
#include "test_files.h"

namespace {

const uint8_t black_white[8] = {0, 0, 0, 0, 255, 255, 255, 0};

Bytes convert(uint32_t width, int from, const uint8_t* from_palette, const Bytes& pixels, int to,
              const uint8_t* to_palette, int* result = nullptr) {
    Bytes target;
    const int r = convert_bit_count(width, 1, from, from_palette, pixels.data(), to, to_palette, &target);
    if (result) *result = r;
    return target;
}

TEST(FindNearestColor, LowestIndexWinsTies) {
    const uint8_t twins[12] = {10, 10, 10, 0, 10, 10, 10, 0, 200, 200, 200, 0};
    EXPECT_EQ(find_nearest_color(10, 10, 10, twins, 3), 0);
    EXPECT_EQ(find_nearest_color(190, 190, 190, twins, 3), 2);
    // Equally far from both entries (distance 3 * 50^2), matching neither.
    const uint8_t pair[8] = {0, 0, 0, 0, 100, 100, 100, 0};
    EXPECT_EQ(find_nearest_color(50, 50, 50, pair, 2), 0);
    EXPECT_EQ(find_nearest_color(50, 50, 50, pair, 0), 0);
}

TEST(ConvertBitCount, DirectColourToBlackAndWhite) {
    // Pixels as blue, green, red; grey 127 is nearer black, grey 128 nearer white.
    const Bytes pixels = {0, 0, 0, 255, 255, 255, 127, 127, 127, 128, 128, 128};
    EXPECT_EQ(convert(4, 24, nullptr, pixels, 1, nullptr), (Bytes{0, 1, 0, 1}));
    Bytes with_alpha = {0, 0, 0, 99, 255, 255, 255, 0};
    EXPECT_EQ(convert(2, 32, nullptr, with_alpha, 1, black_white), (Bytes{0, 1}));
}

TEST(ConvertBitCount, SixteenBitColour) {
    // 0x7FFF white, 0x8000 black (bit 15 ignored), 0x001F blue, 0x7C00 red, 0x4210 grey 132.
    const Bytes sixteen = {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00, 0x00, 0x7C, 0x10, 0x42};
    EXPECT_EQ(convert(5, 16, nullptr, sixteen, 24, nullptr),
              (Bytes{255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 132, 132, 132}));
    EXPECT_EQ(convert(1, 24, nullptr, {255, 128, 7}, 16, nullptr), (Bytes{0x1F, 0x02}));
    EXPECT_EQ(convert(1, 32, nullptr, {255, 128, 7, 1}, 16, nullptr), (Bytes{0x1F, 0x02}));
    EXPECT_EQ(convert(1, 16, nullptr, {0xFF, 0x7F}, 32, nullptr), (Bytes{255, 255, 255, 0}));
}

TEST(ConvertBitCount, AcrossTheBitCountTable) {
    const uint8_t four[16 * 4] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // black, red, green, blue
    Bytes eight(256 * 4, 0);
    for (int i = 0; i < 256; ++i) eight[4 * i] = eight[4 * i + 1] = eight[4 * i + 2] = static_cast<uint8_t>(i);

    // Indexed to indexed goes through a nearest-colour table.
    EXPECT_EQ(convert(4, 4, four, {0, 1, 2, 3}, 1, nullptr), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(convert(3, 1, nullptr, {0, 1, 1}, 8, eight.data()), (Bytes{0, 255, 255}));
    EXPECT_EQ(convert(2, 8, eight.data(), {3, 200}, 4, four), (Bytes{0, 1}));
    // Indexed to direct through the palette.
    EXPECT_EQ(convert(2, 4, four, {1, 3}, 24, nullptr), (Bytes{0, 0, 255, 255, 0, 0}));
    EXPECT_EQ(convert(1, 4, four, {2}, 32, nullptr), (Bytes{0, 255, 0, 0}));
    EXPECT_EQ(convert(1, 4, four, {1}, 16, nullptr), (Bytes{0x00, 0x7C}));
    // Direct to indexed by nearest colour, direct to direct by repacking.
    EXPECT_EQ(convert(2, 24, nullptr, {0, 0, 250, 250, 0, 0}, 4, four), (Bytes{1, 3}));
    EXPECT_EQ(convert(1, 32, nullptr, {1, 2, 3, 4}, 24, nullptr), (Bytes{1, 2, 3}));
    EXPECT_EQ(convert(1, 24, nullptr, {1, 2, 3}, 32, nullptr), (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(convert(1, 32, nullptr, {1, 2, 3, 4}, 32, nullptr), (Bytes{1, 2, 3, 4}));
}

TEST(ConvertBitCount, UnusableArguments) {
    int result = 0;
    convert(1, 4, nullptr, {0}, 24, nullptr, &result);
    EXPECT_EQ(result, -1);
    convert(1, 8, nullptr, {0}, 1, nullptr, &result);
    EXPECT_EQ(result, -1);
    // The cleared target buffer is already in the caller's place.
    EXPECT_EQ(convert(3, 24, nullptr, Bytes(9, 1), 2, nullptr, &result).size(), 3u);
    EXPECT_EQ(result, -1);
    Bytes target;
    EXPECT_EQ(convert_bit_count(1, 1, 24, nullptr, nullptr, 1, nullptr, &target), -1);
    const uint8_t pixel[3] = {};
    EXPECT_EQ(convert_bit_count(1, 1, 24, nullptr, pixel, 1, nullptr, static_cast<std::vector<uint8_t>*>(nullptr)), -1);
}

}  // namespace
