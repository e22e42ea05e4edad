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
#include <algorithm>
#include <concepts>
#include <cstring>
#include <vector>

#include "base/fresh_memory.h"
#include "base/little_endian.h"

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

// The buffers the writer keeps from file to file, so that their pages are
// made once: from `arena` where one is given.
struct BitmapScratch {
    PageArena* arena = nullptr;
    PageBuffer rows;  // rows packed, padded or made on their way to the file
};
int write_bitmap(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette, const uint8_t* pixels,
                 const uint8_t* stored_rows, BitmapScratch& scratch);

// The rows of an image whose lines come in equal pairs, made while the file
// is written: make_pair_row(maker, pair, row) makes the row of line pair
// `pair` (lines 2 x pair and, where there is one, the line below it, which
// is the same) as a file stores it, packed, padding cleared, without
// printing; same_pair_row(maker, pair) names an earlier pair whose row is
// the same, or `pair` itself. Both are free functions found beside the
// maker's type.
template <class Maker>
concept PairRowMaker = requires(const Maker& maker, uint32_t pair, uint8_t* row) {
    make_pair_row(maker, pair, row);
    { same_pair_row(maker, pair) } -> std::convertible_to<uint32_t>;
};

// The file of such an image is written in bands of pairs, bottom first: up
// to pair_band_slots bands are made, then go out in one write. Band b holds
// the pairs [band_first, band_end), band 0 the bottom ones.
constexpr uint32_t pair_band_slots = 4;
struct PairBands {
    uint32_t height = 0;
    uint32_t pairs = 0;
    uint32_t band_pairs = 0;
    uint32_t count = 0;
    size_t stored = 0;         // bytes of one stored row
    bool copy_twins = false;   // short rows: each is copied to its twin line
    size_t slot_size = 0;      // bytes of one band's slot
    uint8_t* slots = nullptr;  // band b in slot b mod pair_band_slots
};
inline uint32_t band_end(const PairBands& bands, uint32_t b) { return bands.pairs - b * bands.band_pairs; }
inline uint32_t band_first(const PairBands& bands, uint32_t b) {
    return band_end(bands, b) > bands.band_pairs ? band_end(bands, b) - bands.band_pairs : 0;
}
// The band's top line: the pair's own line where it is the image's odd last line.
inline uint32_t band_top_line(const PairBands& bands, uint32_t b) {
    return std::min(2 * band_end(bands, b), bands.height) - 1;
}
inline uint8_t* band_slot(const PairBands& bands, uint32_t b) {
    return bands.slots + (b % pair_band_slots) * bands.slot_size;
}
// Where the row of a pair is made: with copied twins its place in the
// file's order (top line first, as the file has it bottom up), else the
// pairs in order.
inline uint8_t* pair_row(const PairBands& bands, uint32_t b, uint32_t pair) {
    const size_t index = bands.copy_twins ? band_top_line(bands, b) - 2 * pair : pair - band_first(bands, b);
    return band_slot(bands, b) + index * bands.stored;
}

// The file's data on its way: writes that end on page boundaries of the
// file, the bytes after the last boundary kept for the next write.
struct PageWrites {
    std::FILE* stream = nullptr;
    uint64_t offset = 0;  // of the next byte handed on
    bool failed = false;
    size_t head_size = 0;
    uint8_t head[bitmap_file_header_size + 256 * 4];  // header and palette, with the first rows
    size_t kept_size = 0;
    uint8_t kept[4096];
};

// Plans the bands of a file and sizes the scratch for them. Returns 1 when
// rows are to be made, else what write_bitmap_pairs returns (the file
// without rows is written whole then).
int start_bitmap_pairs(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette, BitmapScratch& scratch,
                       PairBands& bands, PageWrites& out);
// Hands the made bands [first, end) to the file (nothing after a failure).
void write_pair_bands(PageWrites& out, const PairBands& bands, uint32_t first, uint32_t end);
// Returns 0, or -1 after "error: write_bitmap() - can't write bitmap data".
int finish_bitmap_pairs(const PageWrites& out);

// Writes the file of an image whose lines come in equal pairs: each pair's
// row is made once, while the file is written, and written twice; a row the
// same as one already made in its band is copied from there.
template <PairRowMaker Maker>
int write_bitmap_pairs(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette, const Maker& maker,
                       BitmapScratch& scratch) {
    PairBands bands;
    PageWrites out;
    const int started = start_bitmap_pairs(stream, header, palette, scratch, bands, out);
    if (started != 1) return started;
    for (uint32_t first = 0; first < bands.count && !out.failed; first += pair_band_slots) {
        const uint32_t end = std::min(bands.count, first + pair_band_slots);
        for (uint32_t b = first; b < end; ++b) {
            for (uint32_t pair = band_first(bands, b); pair < band_end(bands, b); ++pair) {
                uint8_t* const row = pair_row(bands, b, pair);
                const uint32_t source = same_pair_row(maker, pair);
                if (source < pair && source >= band_first(bands, b)) {
                    std::memcpy(row, pair_row(bands, b, source), bands.stored);
                } else {
                    make_pair_row(maker, pair, row);
                }
                if (bands.copy_twins && 2 * pair + 1 < bands.height) std::memcpy(row - bands.stored, row, bands.stored);
            }
        }
        write_pair_bands(out, bands, first, end);
    }
    return finish_bitmap_pairs(out);
}

// Packs `width` pixels of one byte each (their low nibbles) two to a byte,
// the first in the high nibble, at `packed`: (width + 1) / 2 bytes, the low
// nibble of the last byte 0 for an odd width.
void pack_nibbles(const uint8_t* pixels, uint8_t* packed, size_t width);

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
