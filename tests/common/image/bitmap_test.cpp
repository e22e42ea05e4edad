/*
 * Checks a bitmap library from both ends: header arithmetic and byte order first, then the
 * writers, then the reader. Most writer and reader tests go through written(), which makes a
 * header, writes the image to a temporary file and returns its bytes to be compared or damaged.
 * The reader tests pass such bytes to read_bytes(), which puts them in a file again and gathers
 * the result, the captured messages, the header, the palette and the pixels in one value. Pixels
 * in memory are unpadded rows, top row first, with at least one byte a pixel, while the file holds
 * packed rows, padded to four bytes, bottom row first.
 */
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include "image/bitmap.h"
#include "test_files.h"

namespace {

// row_size is signed because bitmap_row_size() answers -1 for a bit count it does not know; the
// other expected values are unsigned like the header fields they are compared with.
struct HeaderCase {
    uint32_t width, height;
    uint16_t bit_count;
    int32_t row_size;
    uint32_t data_length, data_offset, file_length;
};

TEST(BitmapHeader, SizesFollowWidthHeightAndBitCount) {
    // The first case: 10 pixels of 1 bit need 2 bytes, padded to 4; 3 rows make 12; the data
    // starts after 14 + 40 header bytes and 2 palette entries of 4 bytes, at 62; the file ends at
    // 62 + 12 = 74. With 4 bits the palette has 16 entries (118), with 8 bits 256 (1078). Width 0
    // is accepted: it gives no data, but the palette still counts.
    const HeaderCase cases[] = {
        {10, 3, 1, 4, 12, 62, 74},        {5, 2, 4, 4, 8, 118, 126},     {1023, 2, 8, 1024, 2048, 1078, 3126},
        {3, 2, 16, 8, 16, 54, 70},        {5, 1, 24, 16, 16, 54, 70},    {7, 1, 32, 28, 28, 54, 82},
        {0, 5, 1, 0, 0, 62, 62},          {33, 1, 1, 8, 8, 62, 70},      {9, 1, 4, 8, 8, 118, 126},
        {1024, 1024, 4, 512, 524288, 118, 524406},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bit_count);
        BitmapHeader h;
        ASSERT_EQ(create_bitmap_header(h, c.width, c.height, c.bit_count), 0);
        EXPECT_EQ(bitmap_row_size(static_cast<int32_t>(c.width), c.bit_count), c.row_size);
        EXPECT_EQ(h.data_length, c.data_length);
        EXPECT_EQ(h.data_offset, c.data_offset);
        EXPECT_EQ(h.file_length, c.file_length);
        EXPECT_EQ(h.header_size, 40u);
        EXPECT_EQ(h.planes, 1);
    }
    // 32 one-bit pixels exactly fill one 4-byte group, and the 33rd starts the next.
    const int32_t one_bit[][2] = {{1, 4}, {8, 4}, {9, 4}, {32, 4}, {33, 8}};
    for (const auto& [w, size] : one_bit) EXPECT_EQ(bitmap_row_size(w, 1), size) << w;
    EXPECT_EQ(bitmap_row_size(4, 8), 4);
    EXPECT_EQ(bitmap_row_size(5, 8), 8);
    // One pixel takes 3 bytes and is padded to 4; four pixels take 12, already a multiple of 4, so
    // no padding is added.
    EXPECT_EQ(bitmap_row_size(1, 24), 4);
    EXPECT_EQ(bitmap_row_size(4, 24), 12);
    // 64 is refused although it is a whole number of bytes: the accepted counts are a fixed set,
    // not a rule about multiples of 8. Both functions must agree on what they refuse.
    for (uint16_t bad : {0, 2, 3, 7, 12, 64, 65535}) {
        BitmapHeader h;
        EXPECT_EQ(create_bitmap_header(h, 4, 4, bad), -1) << bad;
        EXPECT_EQ(bitmap_row_size(4, bad), -1) << bad;
    }
}

TEST(BitmapHeader, LittleEndianFields) {
    uint8_t bytes[6] = {};
    // The put functions return the position just after the bytes written, so that fields can be
    // stored one after another; the get functions hand back the same position through the cursor.
    EXPECT_EQ(put_le32(bytes, 1 + 2 * 256 + 3 * 65536 + 4 * 16777216u), bytes + 4);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    const uint8_t* cursor = nullptr;
    EXPECT_EQ(get_le32(bytes, &cursor), 0x04030201u);
    EXPECT_EQ(cursor, bytes + 4);
    // The value needs 17 bits; just its low 16 bits, 0xFFFF, may reach the two bytes.
    put_le16(bytes + 4, 0x1FFFF);
    EXPECT_EQ(get_le16(bytes + 4, &cursor), 65535);
    EXPECT_EQ(cursor, bytes + 6);
}

// Writes an image with a header from create_bitmap_header and returns the file.
Bytes written(uint32_t width, uint32_t height, uint16_t bit_count, const Bytes& pixels, const uint8_t* palette,
              int* result = nullptr) {
    TempDir dir;
    const std::string path = dir.file("out.bmp");
    BitmapHeader h;
    // The result is not looked at, so callers have to pass a bit count that create_bitmap_header()
    // accepts.
    create_bitmap_header(h, width, height, bit_count);
    {
        // The inner block ends the life of the file handle before the file is read back; bytes
        // still waiting in the stream's buffer would otherwise be missing from the result.
        FilePtr file = open_file(path.c_str(), "wb");
        const int r = write_bitmap(file.get(), h, palette, pixels.data());
        if (result) *result = r;
    }
    return read_whole_file(path);
}

TEST(BitmapWriter, TwoByTwoTrueColourFileIsExact) {
    // Two pixels of 3 bytes make 6, padded to 8, so the data is 16 bytes and the file 54 + 16 =
    // 70. Bytes 7 to 12 are the lower row and therefore come first in the file.
    const Bytes file = written(2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, nullptr);
    const Bytes expected = {0x42, 0x4D, 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0,
                            0,    0,    1,  0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0,    0,    0,  0, 0,  0, 7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(file, expected);
}

TEST(BitmapWriter, RowsArePackedAndPadded) {
    struct Case {
        uint16_t bit_count;
        Bytes row;
        Bytes stored;
    };
    // The leftmost pixel goes to the highest bits. With 1 bit any nonzero byte is stored as 1, so
    // 2 and 0xFF at places 0 and 9 give 0x80 and 0x40. With 4 bits just the low half of the byte
    // counts, so 0x1F is stored as 0xF and fills the upper half of 0xF0.
    const Case cases[] = {
        {1, {1, 0, 1, 0, 1, 0, 1, 0, 1, 1}, {0xAA, 0xC0, 0, 0}},
        {1, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, {0x80, 0x40, 0, 0}},
        {4, {1, 2, 3}, {0x12, 0x30, 0, 0}},
        {4, {0x1F}, {0xF0, 0, 0, 0}},
        {8, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5, 0, 0, 0}},
        {24, Bytes(15, 7), [] { Bytes b(15, 7); b.push_back(0); return b; }()},
        {32, Bytes(12, 9), Bytes(12, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit_count);
        // Rounding up to whole bytes gives 1 byte a pixel for 1, 4 and 8 bits, 3 for 24 and 4 for
        // 32; the 15-byte row at 24 bits is thus 5 pixels wide.
        const uint32_t width = static_cast<uint32_t>(c.row.size() / ((c.bit_count + 7) / 8));
        const Bytes file = written(width, 1, c.bit_count, c.row, nullptr);
        BitmapHeader h;
        // written() returns nothing but the file's bytes, so the header is computed again to learn
        // where the rows begin.
        create_bitmap_header(h, width, 1, c.bit_count);
        ASSERT_EQ(file.size(), h.file_length);
        EXPECT_EQ(Bytes(file.begin() + h.data_offset, file.end()), c.stored);
    }
}

TEST(BitmapWriter, PaletteAndRowOrder) {
    // Without a palette an 8-bit file gets 1024 zero bytes; rows go bottom-up.
    const Bytes file = written(4, 2, 8, {1, 1, 1, 1, 2, 2, 2, 2}, nullptr);
    ASSERT_EQ(file.size(), 54u + 1024 + 8);
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 54 + 1024), Bytes(1024, 0));
    EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), (Bytes{2, 2, 2, 2, 1, 1, 1, 1}));

    const uint8_t palette[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Height 0 leaves a file of headers and palette alone: 54 + 2 entries of 4 bytes = 62. No
    // pixel may be read, as there are none.
    const Bytes empty = written(3, 0, 1, {}, palette);
    EXPECT_EQ(empty.size(), 62u);
    EXPECT_EQ(Bytes(empty.begin() + 54, empty.end()), Bytes(palette, palette + 8));
}

TEST(BitmapWriter, RefusesUnknownBitCountWithoutWriting) {
    TempDir dir;
    BitmapHeader h;
    create_bitmap_header(h, 4, 4, 8);
    // Changed after the header was made, because create_bitmap_header() would itself refuse 2;
    // this way the bad count gets as far as write_bitmap().
    h.bit_count = 2;
    const Bytes pixels(16);
    {
        FilePtr file = open_file(dir.file("x").c_str(), "wb");
        EXPECT_EQ(printed_by([&] { EXPECT_EQ(write_bitmap(file.get(), h, nullptr, pixels.data()), -1); }), "");
    }
    // An empty file shows that the bit count is checked before even the header goes out.
    EXPECT_TRUE(read_whole_file(dir.file("x")).empty());
}

TEST(BitmapWriter, FullDiskIsAFailure) {
    // This Linux device can be opened like a file, but writes to it fail as if the disk had no
    // space left.
    FilePtr full = open_file("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    BitmapHeader h;
    create_bitmap_header(h, 64, 64, 24);
    const Bytes pixels(64 * 64 * 3, 0x55);
    int result = 0;
    const std::string out = printed_by([&] { result = write_bitmap(full.get(), h, nullptr, pixels.data()); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "error: write_bitmap() - can't write bitmap data\n");
}

// Rows of pairs for the pair writer: pair p's pixel i has a value of its
// own, the same for pairs said to repeat an earlier one (every fifth from
// the third on repeats the pair three below it, where `repeats`); each
// pair made is counted.
uint8_t test_pair_value(uint32_t pair, size_t i, unsigned values) {
    // Pair 5 takes the values of pair 2, pair 10 those of pair 7; the test for 3 keeps pair 0 from
    // going below zero. A source is never a repeat itself, so one step back is enough. The values
    // repeat whether or not TestPairs::repeats is set, so both runs must give the same file.
    const uint32_t source = pair % 5 == 0 && pair >= 3 ? pair - 3 : pair;
    // The remainder keeps the value within what the bit count can store, since `values` is 2, 16
    // or 256.
    return static_cast<uint8_t>((source * 131 + i * 7 + i / 5) % values);
}

// Given to write_bitmap_pairs(), which works with it through the make_pair_row() and
// same_pair_row() overloads below. `made` needs one counter for each pair and has to outlive the
// write; being a pointer, it can be counted up through a const TestPairs.
struct TestPairs {
    uint32_t width;
    uint16_t bit_count;
    size_t line_bytes;
    unsigned values;
    bool repeats;
    std::vector<int>* made;
};

// Builds the unpacked line first and lets store_bitmap_row() pack and pad it, so `row` must have
// room for a stored row, not just for line_bytes.
void make_pair_row(const TestPairs& pairs, uint32_t pair, uint8_t* row) {
    Bytes line(pairs.line_bytes);
    for (size_t i = 0; i < pairs.line_bytes; ++i) line[i] = test_pair_value(pair, i, pairs.values);
    store_bitmap_row(line.data(), row, pairs.width, pairs.bit_count);
    ++(*pairs.made)[pair];
}

// Answers with the pair itself when there is no earlier twin. The condition has to match the one
// in test_pair_value(); naming a pair with other contents would let the writer copy a wrong row.
uint32_t same_pair_row(const TestPairs& pairs, uint32_t pair) {
    return pairs.repeats && pair % 5 == 0 && pair >= 3 ? pair - 3 : pair;
}

// Rows of `bytes` bytes, each filled with its pair's low byte.
struct FilledPairs {
    size_t bytes;
};
// Fills the stored row directly, without packing or padding, so `bytes` must already be the padded
// row size.
void make_pair_row(const FilledPairs& pairs, uint32_t pair, uint8_t* row) { std::memset(row, pair & 0xFF, pairs.bytes); }
uint32_t same_pair_row(const FilledPairs&, uint32_t pair) { return pair; }

TEST(BitmapWriter, LargeFilesHoldEveryRowOnceInOrder) {
    // Rows handed to the file in many writes (straight from the pixels, or
    // each pair's row made once and written twice) give the file built row
    // by row: packed and padded rows, an odd last line without a twin, one
    // band of pairs, a few, and more than the writer keeps ahead; rows that
    // cross page boundaries of the file anywhere. Pairs are made as they
    // come, or with every fifth pair the same as the third before it.
    struct Case {
        uint32_t width, height;
        uint16_t bit_count;
    };
    // The odd heights leave a last line without a partner: 7 lines make 4 pairs, the last with one
    // line.
    const Case cases[] = {{5, 7, 4},       {29, 1, 1},       {3, 4001, 24},  {1000, 1201, 8},
                          {4001, 2047, 4}, {64, 64, 32},     {333, 999, 24}, {1792, 2048, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bit_count);
        const size_t bytes_per_pixel = (c.bit_count + 7) / 8;
        const size_t line_bytes = c.width * bytes_per_pixel;
        const unsigned values = c.bit_count == 1 ? 2 : c.bit_count == 4 ? 16 : 256;
        Bytes pixels(line_bytes * c.height);
        for (uint32_t y = 0; y < c.height; ++y)
            for (size_t i = 0; i < line_bytes; ++i) pixels[y * line_bytes + i] = test_pair_value(y / 2, i, values);

        BitmapHeader h;
        create_bitmap_header(h, c.width, c.height, c.bit_count);
        const size_t stored = static_cast<size_t>(bitmap_row_size(static_cast<int32_t>(c.width), c.bit_count));
        const Bytes from_pixels = written(c.width, c.height, c.bit_count, pixels, nullptr);
        ASSERT_EQ(from_pixels.size(), h.file_length);
        // Header and palette are taken from the written file itself, so the comparison below is
        // about the rows alone.
        Bytes expected(from_pixels.begin(), from_pixels.begin() + h.data_offset);
        // Testing before counting down visits height - 1 to 0 and stops there, without the
        // unsigned y wrapping inside the loop.
        for (uint32_t y = c.height; y-- > 0;) {
            // The filler is not zero, so padding that store_bitmap_row() left untouched would show
            // up as a difference.
            Bytes row(stored, 0xEE);
            store_bitmap_row(pixels.data() + y * line_bytes, row.data(), c.width, c.bit_count);
            expected.insert(expected.end(), row.begin(), row.end());
        }
        EXPECT_TRUE(from_pixels == expected);

        for (bool repeats : {false, true}) {
            SCOPED_TRACE(repeats ? "repeated pairs" : "every pair made");
            TempDir dir;
            std::vector<int> made((c.height + 1) / 2, 0);
            {
                FilePtr file = open_file(dir.file("pairs.bmp").c_str(), "wb");
                BitmapScratch scratch;
                const TestPairs maker{c.width, c.bit_count, line_bytes, values, repeats, &made};
                EXPECT_EQ(write_bitmap_pairs(file.get(), h, nullptr, maker, scratch), 0);
            }
            EXPECT_TRUE(read_whole_file(dir.file("pairs.bmp")) == expected);
            // each pair once, or none where the row was copied
            EXPECT_EQ(std::count(made.begin(), made.end(), 0) + std::count(made.begin(), made.end(), 1),
                      static_cast<ptrdiff_t>(made.size()));
            // Together with the count above, this means exactly once for each pair. With repeats a
            // zero is allowed, since the row may have been copied from its twin.
            if (!repeats) {
                EXPECT_EQ(std::count(made.begin(), made.end(), 0), 0);
            }
        }
    }
}

#if !defined(_WIN32)
TEST(BitmapWriter, PairsStopAtAFailedWrite) {
    // A file that may not grow past 200 KB: the write fails after some
    // bands; the writer stops making rows and says so.
    struct sigaction ignore {};
    struct sigaction before {};
    // By default SIGXFSZ ends the process when a write passes the limit; ignored, the write fails
    // with an error that the writer can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Just the soft limit is lowered. The hard one stays, because an ordinary process could not
    // raise it again afterwards.
    const rlimit small{200 * 1024, limit.rlim_max};
    TempDir dir;
    BitmapHeader h;
    create_bitmap_header(h, 1000, 1000, 24);
    int result = 0;
    std::string out;
    {
        FilePtr file = open_file(dir.file("big.bmp").c_str(), "wb");
        // The limit holds for the whole process, so it is set just before the write and put back
        // right after it. The image needs 1000 rows of 3000 bytes, far more than the 204800
        // allowed.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        out = printed_by([&] {
            BitmapScratch scratch;
            result = write_bitmap_pairs(file.get(), h, nullptr, FilledPairs{3000}, scratch);
        });
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restored after the limit: with the default action back and the small limit still in force,
    // another large write could end the test process.
    sigaction(SIGXFSZ, &before, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "error: write_bitmap() - can't write bitmap data\n");
    EXPECT_LE(read_whole_file(dir.file("big.bmp")).size(), 200u * 1024);
}
#endif

// ---------------------------------------------------------------- reader

struct ReadResult {
    int result;
    std::string printed;
    BitmapHeader header;
    Bytes palette;
    Bytes pixels;
};

ReadResult read_bytes(const Bytes& file, bool with_palette = true) {
    TempDir dir;
    write_whole_file(dir.file("in.bmp"), file);
    // Value-initialised, so the result and the containers start from a known state whatever the
    // reader fills in.
    ReadResult r{};
    FilePtr in = open_file(dir.file("in.bmp").c_str(), "rb");
    r.printed = printed_by([&] {
        // A null palette pointer asks the reader to pass over the palette; the pixels always have
        // a place here.
        r.result = read_bitmap(in.get(), r.header, with_palette ? &r.palette : nullptr, &r.pixels, 0);
    });
    return r;
}

TEST(BitmapReader, ReadsBackWhatTheWriterWrote) {
    // The fixed seed makes each run use the same bytes, so a failure can be repeated.
    std::mt19937 random(7);
    for (uint16_t bit_count : {1, 4, 8, 16, 24, 32}) {
        // The widths lie around the ends of a byte and of a 4-byte group, where packing and
        // padding change.
        for (uint32_t width : {1u, 7u, 9u, 31u, 33u}) {
            SCOPED_TRACE(testing::Message() << bit_count << " bits, width " << width);
            const uint32_t height = 3;
            const int bytes = (bit_count + 7) / 8;
            Bytes pixels(width * height * bytes);
            for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
            Bytes palette(4 * bitmap_palette_entries(bit_count));
            for (uint8_t& p : palette) p = static_cast<uint8_t>(random());
            const ReadResult r = read_bytes(written(width, height, bit_count, pixels, palette.data()));
            ASSERT_EQ(r.result, 0) << r.printed;
            EXPECT_EQ(r.printed, "");
            EXPECT_EQ(r.header.width, width);
            EXPECT_EQ(r.header.bit_count, bit_count);
            EXPECT_EQ(r.palette, palette);
            // Random bytes do not all survive packing: at 1 bit any nonzero byte reads back as 1,
            // and at 4 bits 0x1F reads back as 0x0F. From 8 bits on they return unchanged.
            Bytes expected = pixels;
            for (uint8_t& p : expected) {
                if (bit_count == 1) p = p != 0;
                if (bit_count == 4) p &= 0x0F;
            }
            EXPECT_EQ(r.pixels, expected);
        }
    }
}

TEST(BitmapReader, UnpacksStoredRows) {
    Bytes one = written(10, 1, 1, Bytes(10), nullptr);
    // The stored bytes are set by hand in an otherwise blank image, so unpacking is tested without
    // relying on the writer's packing. Rows begin at 62 here and at 118 for 4 bits, after the
    // palette.
    one[62] = 0xAA;
    one[63] = 0xC0;
    EXPECT_EQ(read_bytes(one).pixels, (Bytes{1, 0, 1, 0, 1, 0, 1, 0, 1, 1}));
    Bytes four = written(3, 1, 4, Bytes(3), nullptr);
    four[118] = 0x12;
    four[119] = 0x30;
    EXPECT_EQ(read_bytes(four).pixels, (Bytes{1, 2, 3}));
}

TEST(BitmapReader, SkipsThePaletteWithoutAPlace) {
    const Bytes pixels = {9, 8, 7, 6, 5};
    // The file still holds 1024 zero palette bytes; a reader that did not step over them would
    // return zeros as pixels.
    const ReadResult r = read_bytes(written(5, 1, 8, pixels, nullptr), false);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.pixels, pixels);
    EXPECT_TRUE(r.palette.empty());
}

TEST(BitmapReader, NeedsAPixelPlace) {
    BitmapHeader h;
    // The stream is null as well, so the missing pixel place has to be noticed before anything is
    // read. It has its own result, -3, apart from the -1 of a bad file.
    EXPECT_EQ(read_bitmap(nullptr, h, nullptr, static_cast<std::vector<uint8_t>*>(nullptr), 0), -3);
}

// A valid 8-bit 5 x 2 file whose header fields the cases below damage.
Bytes eight_bit_file() { return written(5, 2, 8, Bytes(10, 1), nullptr); }

TEST(BitmapReader, ChecksTheHeader) {
    const std::string cant = "error: read_bitmap() - can't read bitmap header\n";
    struct Case {
        const char* what;
        size_t offset;
        int field_bytes;
        uint32_t value;
        int result;
        std::string printed;
    };
    // The undamaged file has rows of 5 bytes padded to 8, so 0x10 data bytes, starting at 54 +
    // 1024 = 0x436 and ending at 0x446. Warnings leave the result at 0; errors give -1 and are
    // followed by the reader's own line. A wrong signature or plane count prints that line alone.
    const Case cases[] = {
        {"data length 0", 34, 4, 0, 0,
         "warning: check_bitmap_header() - data length is 0 ... corrected: 0x10\n"},
        {"file length larger", 2, 4, 2000, 0, "warning: check_bitmap_header() - file length 0x7D0 > 0x446\n"},
        {"file length 0", 2, 4, 0, 0, "warning: check_bitmap_header() - file length is 0\n"},
        {"file length one short", 2, 4, 0x445, -1,
         "error: check_bitmap_header() - file length 0x445 < 0x446\n" + cant},
        {"data length wrong", 34, 4, 12, -1, "error: check_bitmap_header() - data length 0xC != 0x10\n" + cant},
        {"short palette", 10, 4, 0x36, -1, "error: check_bitmap_header() - offset size 0x36 != 0x436\n" + cant},
        {"core header", 14, 4, 12, -1,
         "error: check_bitmap_header() - not supported header type - support only Windows V3\n" + cant},
        {"V4 header", 14, 4, 108, -1,
         "error: check_bitmap_header() - not supported header type - support only Windows V3\n" + cant},
        {"V5 header", 14, 4, 124, -1,
         "error: check_bitmap_header() - not supported header type - support only Windows V3\n" + cant},
        {"bit fields", 30, 4, 3, -1, "error: check_bitmap_header() - not support compression\n" + cant},
        {"two planes", 26, 2, 2, -1, cant},
        {"bit count 2", 28, 2, 2, -1, "error: check_bitmap_header() - unknown bit count\n" + cant},
        {"signature", 0, 2, 0x4D41, -1, cant},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = eight_bit_file();
        // The width matters: four bytes written to the planes field at 26 would also overwrite the
        // bit count at 28.
        if (c.field_bytes == 4) put_le32(file.data() + c.offset, c.value);
        else put_le16(file.data() + c.offset, c.value);
        const ReadResult r = read_bytes(file);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.printed, c.printed);
    }
    // Both warnings at once: the check counts two, and the file still reads.
    Bytes file = eight_bit_file();
    put_le32(file.data() + 34, 0);
    put_le32(file.data() + 2, 5000);
    const ReadResult r = read_bytes(file);
    EXPECT_EQ(r.result, 0);
    BitmapHeader h = r.header;
    // The read corrected the zero length in the header it returned, so it is cleared again to
    // bring back the second warning. check_bitmap_header() returns the number of warnings, which
    // read_bitmap() turns into plain success.
    h.data_length = 0;
    EXPECT_EQ(printed_by([&] { EXPECT_EQ(check_bitmap_header(h), 2); }).empty(), false);
}

TEST(BitmapReader, RefusesSizesBeyond32BitsBeforeStoringPixels) {
    struct Case {
        uint32_t width, height;
        uint16_t bit_count;
    };
    // A top-down bitmap (negative height), and products that wrap modulo 2^32.
    const Case cases[] = {{5, 0xFFFFFFFE, 8}, {0x10000, 0x10001, 8}, {0x40000001, 4, 32}, {0xFFFFFFFF, 1, 1}};
    // In 32 bits 0x10000 x 0x10001 would wrap to 0x10000 and 0x40000001 x 4 to 4, sizes that look
    // harmless. 0xFFFFFFFE is -2 when read as a signed height.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        Bytes file = eight_bit_file();
        put_le32(file.data() + 18, c.width);
        put_le32(file.data() + 22, c.height);
        put_le16(file.data() + 28, c.bit_count);
        // The offset follows the new bit count; a mismatch there could be refused with the offset
        // message instead of the one about the image size.
        put_le32(file.data() + 10, 54 + 4 * bitmap_palette_entries(c.bit_count));
        const ReadResult r = read_bytes(file);
        EXPECT_EQ(r.result, -1);
        EXPECT_TRUE(r.pixels.empty());
        // rfind() with position 0 can match at the very start alone, so this checks how the
        // message begins and leaves the numbers after it open.
        EXPECT_EQ(r.printed.rfind("error: check_bitmap_header() - image size ", 0), 0u) << r.printed;
    }
}

TEST(BitmapReader, FileCutShortFailsOnThePixels) {
    Bytes file = eight_bit_file();
    // The header still promises 16 data bytes and passes its check; the missing byte is noticed
    // when the pixels are read.
    file.pop_back();
    const ReadResult r = read_bytes(file);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.printed, "error: read_bitmap() - can't read bitmap data\n");
    // 60 bytes hold the 54 header bytes and 6 of the 1024 palette bytes, so the read fails one
    // step earlier.
    file.resize(60);
    EXPECT_EQ(read_bytes(file).printed, "error: read_bitmap() - can't read palette\n");

    // A small file whose header promises 900 MB fails before anything is allocated.
    BitmapHeader h;
    // This header serves for its lengths alone. File length, width, height and data length must
    // agree with each other, or the header check would refuse the file before the pixels are
    // reached. A row of 30000 bytes needs no padding, so the data length is 900000000.
    create_bitmap_header(h, 30000, 30000, 8);
    Bytes huge = written(5, 2, 8, Bytes(10, 1), nullptr);
    put_le32(huge.data() + 2, h.file_length);
    put_le32(huge.data() + 18, 30000);
    put_le32(huge.data() + 22, 30000);
    put_le32(huge.data() + 34, h.data_length);
    const ReadResult promised = read_bytes(huge);
    EXPECT_EQ(promised.result, -1);
    EXPECT_EQ(promised.printed, "error: read_bitmap() - can't read bitmap data\n");
    EXPECT_TRUE(promised.pixels.empty());
}

}  // namespace
