// The PNG chunk layer over zlib's deflate and CRC-32.
#include "png.h"

#include "bitmap.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// IHDR colour types.
constexpr uint8_t png_indexed = 3;
constexpr uint8_t png_rgb = 2;

// Level 3 is the last of zlib's fast levels and the one that finds the
// longer matches of tile repeats; the default hash (memory level 8) stays in
// the cache better than the largest.
constexpr int deflate_level = 3;
constexpr int deflate_memory_level = 8;

// Compressed bytes gathered before they go out as one IDAT chunk.
constexpr size_t idat_size = size_t{1} << 18;

// Largest width and height, and largest chunk length.
constexpr int64_t png_max_length = 0x7FFFFFFF;

uint8_t* put_be32(uint8_t* position, uint32_t value) {
    position[0] = static_cast<uint8_t>(value >> 24);
    position[1] = static_cast<uint8_t>(value >> 16);
    position[2] = static_cast<uint8_t>(value >> 8);
    position[3] = static_cast<uint8_t>(value);
    return position + 4;
}

// Length, type, data and the CRC of type and data.
bool write_chunk(std::FILE* stream, const char (&type)[5], const uint8_t* data, size_t length) {
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (length > 0) crc = crc32(crc, data, static_cast<uInt>(length));
    uint8_t tail[4];
    put_be32(tail, static_cast<uint32_t>(crc));
    return std::fwrite(head, sizeof head, 1, stream) == 1 &&
           (length == 0 || std::fwrite(data, length, 1, stream) == 1) && std::fwrite(tail, sizeof tail, 1, stream) == 1;
}

// Turns one row of unpacked pixels into its stored form behind the filter byte.
void store_row(const uint8_t* source, uint8_t* target, size_t width, int bit_count) {
    switch (bit_count) {
        case 1:
            std::memset(target, 0, (width + 7) / 8);
            for (size_t x = 0; x < width; ++x)
                if (source[x] != 0) target[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            break;
        case 4: pack_nibbles(source, target, width); break;
        case 8: std::memcpy(target, source, width); break;
        case 16:
            for (size_t x = 0; x < width; ++x, source += 2, target += 3) {
                const unsigned v = source[0] | static_cast<unsigned>(source[1]) << 8;
                target[0] = widen_5_bits(v >> 10);
                target[1] = widen_5_bits(v >> 5);
                target[2] = widen_5_bits(v);
            }
            break;
        default: {  // 24 and 32: blue, green, red in, red, green, blue out
            const size_t step = static_cast<size_t>(bit_count / 8);
            for (size_t x = 0; x < width; ++x, source += step, target += 3) {
                target[0] = source[2];
                target[1] = source[1];
                target[2] = source[0];
            }
        }
    }
}

}  // namespace

int64_t png_row_size(uint32_t width, int bit_count) {
    int64_t bytes = 0;
    switch (bit_count) {
        case 1: bytes = (int64_t{width} + 7) / 8; break;
        case 4: bytes = (int64_t{width} + 1) / 2; break;
        case 8: bytes = width; break;
        case 16: case 24: case 32: bytes = int64_t{width} * 3; break;
        default: return -1;
    }
    return bytes < png_max_length ? bytes : -1;
}

bool png_size_fits(uint32_t width, uint32_t height, int bit_count) {
    return png_row_size(width, bit_count) >= 0 && width > 0 && height > 0 && width <= png_max_length &&
           height <= png_max_length;
}

int write_png(std::FILE* stream, const MapImage& image, PngScratch& scratch) {
    const int bit_count = image.bit_count;
    if (!png_size_fits(image.width, image.height, bit_count)) return -1;
    const int64_t row_size = png_row_size(image.width, bit_count);
    const bool indexed = bit_count <= 8;

    PageBuffer& row = scratch.row;
    PageBuffer& idat = scratch.idat;
    if (!row.resize(static_cast<size_t>(row_size) + 1) || !idat.resize(idat_size)) {
        std::printf("error: memory exhaust!\n");
        return -2;
    }
    if (!scratch.ready) {
        scratch.ready =
            deflateInit2(&scratch.z, deflate_level, Z_DEFLATED, 15, deflate_memory_level, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    if (!scratch.ready || deflateReset(&scratch.z) != Z_OK) {
        std::printf("error: memory exhaust!\n");
        return -2;
    }
    row[0] = 0;  // filter type None

    uint8_t header[13];
    uint8_t* p = put_be32(header, image.width);
    p = put_be32(p, image.height);
    *p++ = indexed ? static_cast<uint8_t>(bit_count) : 8;
    *p++ = indexed ? png_indexed : png_rgb;
    *p++ = 0;  // deflate
    *p++ = 0;  // adaptive filtering, every row filter type None
    *p = 0;    // not interlaced
    bool written = std::fwrite(png_signature, sizeof png_signature, 1, stream) == 1 &&
                   write_chunk(stream, "IHDR", header, sizeof header);
    if (written && indexed) {
        const int entries = 1 << bit_count;
        uint8_t palette[256 * 3] = {};
        if (image.palette != nullptr) {
            for (int i = 0; i < entries; ++i) {
                palette[3 * i] = image.palette[4 * i + 2];
                palette[3 * i + 1] = image.palette[4 * i + 1];
                palette[3 * i + 2] = image.palette[4 * i];
            }
        }
        written = write_chunk(stream, "PLTE", palette, static_cast<size_t>(entries) * 3);
    }

    // Row by row into the deflate stream; each full output buffer is one IDAT.
    z_stream& z = scratch.z;
    z.next_out = idat.data();
    z.avail_out = static_cast<uInt>(idat.size());
    const size_t width = image.width;
    const size_t memory_row = width * static_cast<size_t>((bit_count + 7) / 8);
    for (uint32_t r = 0; written && r <= image.height; ++r) {
        const bool last = r == image.height;
        if (!last) store_row(image.pixels.data() + r * memory_row, row.data() + 1, width, bit_count);
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            const int status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) {
                written = false;
                break;
            }
            if (z.avail_out == 0 || (last && status == Z_STREAM_END)) {
                const size_t length = idat.size() - z.avail_out;
                if (length > 0 && !write_chunk(stream, "IDAT", idat.data(), length)) {
                    written = false;
                    break;
                }
                z.next_out = idat.data();
                z.avail_out = static_cast<uInt>(idat.size());
            }
            if (last ? status == Z_STREAM_END : z.avail_in == 0) break;
        }
    }
    written = written && write_chunk(stream, "IEND", nullptr, 0);
    // Buffered writes fail late: a full disk shows only when the stream is flushed.
    if (!written || std::fflush(stream) != 0 || std::ferror(stream)) {
        std::printf("error: write_png() - can't write png data\n");
        return -1;
    }
    return 0;
}
