// Portable Network Graphics files of map images: the signature, IHDR, PLTE
// (indexed images only), IDAT and IEND, deflate and CRC-32 from zlib.
//
// 1-, 4- and 8-bit images become indexed PNGs of the same bit depth with the
// image's palette (all black when it has none); 16-, 24- and 32-bit images
// become 8-bit RGB with the colours a bitmap decoder reads from the bitmap
// file of the same pixels: 16 bits are x-5-5-5 little-endian, each 5-bit
// channel widened by repeating its top bits (c << 3 | c >> 2); 24 and 32
// bits are blue, green, red (and an unused fourth byte).
//
// A small file (the default) is written in the smallest form that holds the
// same pixels: a palette of only the colours used, each once, at the
// smallest bit depth that holds it (1, 2, 4 or 8), and an image of direct
// colour with at most 256 colours as indexed too, its colours in the order
// of their red, green and blue values. Every row is filtered with None, or
// each with the filter that gives the smallest sum of its bytes as signed
// values: None where it deflates bands of rows spread over the image
// smaller, else whichever deflates the whole image smaller.
// The deflate data is this project's own encoder's (deflate.h), in one IDAT
// chunk.
//
// A fast file keeps the image's own palette and bit depth, filter None on
// every row, and zlib at level 3: the rows of a tile map repeat tile for
// tile, which deflate finds as long matches.
//
// Results: 0 success, -1 failure, -2 out of memory.
#pragma once

#include <cstdint>
#include <cstdio>

#include <zlib.h>

#include "image/image.h"
#include "png/deflate.h"

// Bytes of one stored PNG row without its filter byte, or -1 for a bit count
// outside 1, 4, 8, 16, 24, 32 or a row that does not fit 31 bits.
int64_t png_row_size(uint32_t width, int bit_count);
// Can an image of this size and bit count be a PNG file: a known bit count,
// both sides 1 to 2^31 - 1, a row within 31 bits?
bool png_size_fits(uint32_t width, uint32_t height, int bit_count);

// The deflate stream and the buffers of the writer, kept from one file to
// the next: every file starts from a reset stream, and the tables and pages
// of the last one are warm.
class PngScratch {
public:
    PngScratch() = default;
    PngScratch(const PngScratch&) = delete;
    PngScratch& operator=(const PngScratch&) = delete;
    ~PngScratch() {
        if (ready) deflateEnd(&z);
    }

    z_stream z{};
    bool ready = false;  // z is initialised
    PageBuffer row;
    PageBuffer idat;
    // A small file's rows (filter byte and stored row) and their deflate data.
    PageBuffer stored;
    PageBuffer packed;
    PageBuffer other_idat;
    PageBuffer slots;  // a light file's colour table slot of each pixel
    DeflateScratch deflate;
};

// small: as small as can be (map files); light: the small form, rows
// unfiltered and a quick search (the atlas's thumbnails); fast: quick and
// larger (--fast-png).
enum class PngCompression { small, light, fast };

// Writes `image` as a PNG file to `stream` and flushes it. The image must fit
// (png_size_fits) and hold width * height pixels of its bit count;
// write_png_file checks both.
int write_png(std::FILE* stream, const MapImage& image, PngScratch& scratch,
              PngCompression compression = PngCompression::small);

// The 5-bit channel of a 16-bit pixel widened to 8 bits.
constexpr uint8_t widen_5_bits(unsigned channel) {
    return static_cast<uint8_t>((channel & 31) << 3 | (channel & 31) >> 2);
}
