// Uncompressed Windows bitmap files with the 40-byte info header.
//
// Pixels are exchanged "unpacked": rows top first, no padding, one byte a
// pixel for 1, 4 and 8 bits (the colour index), 2, 3 or 4 bytes for 16, 24
// and 32 bits in file byte order. Packing, padding and bottom-up rows exist
// only in files. Palettes are 4-byte entries: blue, green, red, fourth byte.
//
// Results: 0 success, -1 failure, -2 out of memory, -3 missing pixel place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "fresh_memory.h"
#include "little_endian.h"

struct BitmapHeader {
    uint32_t file_length = 0;
    uint16_t reserved1 = 0;
    uint16_t reserved2 = 0;
    uint32_t data_offset = 0;
    uint32_t header_size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t planes = 0;
    uint16_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t data_length = 0;
    uint32_t x_pixels_per_meter = 0;
    uint32_t y_pixels_per_meter = 0;
    uint32_t colors_used = 0;
    uint32_t colors_important = 0;
};

constexpr int bitmap_file_header_size = 54;

// Stored size of one pixel row, or -1 for a bit count outside 1, 4, 8, 16, 24, 32.
int32_t bitmap_row_size(int32_t width, int bit_count);
// Palette entries of a bit count: 2, 16, 256, or 0 for direct colour and unknown counts.
int bitmap_palette_entries(int bit_count);
int create_bitmap_header(BitmapHeader& header, uint32_t width, uint32_t height, uint16_t bit_count);

// Writer. `palette` may be null (an all-black palette is written for indexed counts).
int write_bitmap_header(std::FILE* stream, const BitmapHeader& header);
int write_palette(std::FILE* stream, const uint8_t* palette, int count);
// Rows a file stores as they are in memory (whole bytes, no padding) are
// written straight from `pixels`; others are packed or padded first.
// `stored_rows`, where given, are the pixel data as the file stores them,
// written as they are; `pixels` is not read then.
int write_bitmap(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette, const uint8_t* pixels,
                 const uint8_t* stored_rows = nullptr);

// Makes the row of line pair `pair` (lines 2 x pair and, where there is one,
// the line below it, which is the same) as a file stores it: packed, padding
// cleared. Two workers (0 and 1) may make different pairs at once; a maker
// must not print.
using PairRowMaker = std::function<void(uint32_t pair, uint8_t* row, int worker)>;

// An earlier pair whose row is the same as that of `pair`, or `pair` itself.
using SamePairRow = std::function<uint32_t(uint32_t pair)>;

// The same for an image whose lines come in equal pairs: each pair's row is
// made once, while the file is written, and written twice. The rows are
// made in bands, bottom first, a few bands ahead of the writing and, where
// the machine has a second thread, on both threads. With `same`, a row the
// same as one already made in its band is copied from there.
int write_bitmap_pairs(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette,
                       const PairRowMaker& make, const SamePairRow& same = nullptr);

// One row of `width` pixels as a file stores it (packed for 1 and 4 bits,
// padding cleared) at `row`, bitmap_row_size(width, bit_count) bytes.
void store_bitmap_row(const uint8_t* pixels, uint8_t* row, uint32_t width, int bit_count);

// Reader. A place is a vector: empty means "allocate", otherwise it is filled
// (and grown first if it is too small, so no write ever leaves it).
int check_bitmap_header(BitmapHeader& header);
int read_bitmap_header(std::FILE* stream, BitmapHeader& header);
int read_palette(std::FILE* stream, uint8_t* palette, int count);
int read_bitmap(std::FILE* stream, BitmapHeader& header, std::vector<uint8_t>* palette_place,
                std::vector<uint8_t>* pixel_place, int header_ready);
int read_bitmap(std::FILE* stream, BitmapHeader& header, std::vector<uint8_t>* palette_place, PageBuffer* pixel_place,
                int header_ready);

// Bit-count conversion by nearest colour.
int32_t find_nearest_color(int red, int green, int blue, const uint8_t* palette, int count);
int convert_bit_count(uint32_t width, uint32_t height, int source_bit_count, const uint8_t* source_palette,
                      const uint8_t* source_pixels, int target_bit_count, const uint8_t* target_palette,
                      std::vector<uint8_t>* target_place);
int convert_bit_count(uint32_t width, uint32_t height, int source_bit_count, const uint8_t* source_palette,
                      const uint8_t* source_pixels, int target_bit_count, const uint8_t* target_palette,
                      PageBuffer* target_place);
