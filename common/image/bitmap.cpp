// Bitmap header fields, row sizes, the writer and the reader.
#include "image/bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>

#include "base/file.h"
#include "base/fresh_memory.h"

#if !defined(_WIN32)
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// Bytes of one row before padding, in 64 bits so that no width can overflow.
int64_t packed_row_bytes(int64_t width, int bit_count) {
    switch (bit_count) {
        case 1: return (width + 7) / 8;
        case 4: return (width + 1) / 2;
        case 8: case 16: case 24: case 32: return width * (bit_count / 8);
        default: return -1;
    }
}

int64_t padded(int64_t bytes) { return (bytes + 3) & ~int64_t{3}; }

// Every size that follows from width, height and bit count (one stored row,
// the stored pixel data, the whole file, the unpacked pixels in memory) must
// fit in 32 bits. A top-down bitmap's negative height reads as a count near
// 2^32 and fails here too. The bit count must be a supported one.
bool bitmap_sizes_fit(const BitmapHeader& h) {
    const int64_t row = packed_row_bytes(h.width, h.bit_count);
    if (row < 0) return false;
    const uint64_t data = static_cast<uint64_t>(padded(row)) * h.height;
    const uint64_t memory = static_cast<uint64_t>(h.width) * h.height * ((h.bit_count + 7) / 8);
    return h.width <= 0x7FFFFFFF && padded(row) <= 0x7FFFFFFF && data + 54 + 1024 <= 0xFFFFFFFF && memory <= 0xFFFFFFFF;
}

}  // namespace

int bitmap_palette_entries(int bit_count) {
    switch (bit_count) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

int32_t bitmap_row_size(int32_t width, int bit_count) {
    int64_t bytes = packed_row_bytes(width, bit_count);
    if (bytes < 0) return -1;
    return static_cast<int32_t>(padded(bytes));
}

int create_bitmap_header(BitmapHeader& header, uint32_t width, uint32_t height, uint16_t bit_count) {
    header.reserved1 = 0;
    header.reserved2 = 0;
    header.header_size = 40;
    header.width = width;
    header.height = height;
    header.planes = 1;
    header.bit_count = bit_count;
    header.compression = 0;
    header.x_pixels_per_meter = 0;
    header.y_pixels_per_meter = 0;
    header.colors_used = 0;
    header.colors_important = 0;
    int64_t row = packed_row_bytes(width, bit_count);
    if (row < 0) return -1;
    header.data_offset = 54 + 4 * bitmap_palette_entries(bit_count);
    header.data_length = static_cast<uint32_t>(padded(row) * height);
    header.file_length = header.data_length + header.data_offset;
    return 0;
}

// ---------------------------------------------------------------- writer

namespace {

// The 54 bytes of the file and info headers at `buffer`.
void put_bitmap_header(uint8_t* buffer, const BitmapHeader& h) {
    uint8_t* p = buffer;
    *p++ = 'B';
    *p++ = 'M';
    p = put_le32(p, h.file_length);
    p = put_le16(p, h.reserved1);
    p = put_le16(p, h.reserved2);
    p = put_le32(p, h.data_offset);
    p = put_le32(p, h.header_size);
    p = put_le32(p, h.width);
    p = put_le32(p, h.height);
    p = put_le16(p, h.planes);
    p = put_le16(p, h.bit_count);
    p = put_le32(p, h.compression);
    p = put_le32(p, h.data_length);
    p = put_le32(p, h.x_pixels_per_meter);
    p = put_le32(p, h.y_pixels_per_meter);
    p = put_le32(p, h.colors_used);
    put_le32(p, h.colors_important);
}

}  // namespace

int write_bitmap_header(std::FILE* stream, const BitmapHeader& h) {
    uint8_t buffer[bitmap_file_header_size];
    put_bitmap_header(buffer, h);
    return std::fwrite(buffer, sizeof buffer, 1, stream) == 1 ? 0 : -1;
}

int write_palette(std::FILE* stream, const uint8_t* palette, int count) {
    if (count < 1 || count > 256 || palette == nullptr) return -1;
    uint8_t buffer[256 * 4];
    std::memcpy(buffer, palette, static_cast<size_t>(count) * 4);
    return std::fwrite(buffer, static_cast<size_t>(count) * 4, 1, stream) == 1 ? 0 : -1;
}

namespace {

// One row as a file stores it: packed for 1 and 4 bits, copied otherwise,
// padding cleared.
void store_row(const uint8_t* source, uint8_t* row, size_t width, int bit_count, size_t row_bytes, size_t stored) {
    for (size_t p = row_bytes; p < stored; ++p) row[p] = 0;  // padding
    if (bit_count == 1) {
        std::memset(row, 0, row_bytes);
        for (size_t x = 0; x < width; ++x)
            if (source[x] != 0) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else if (bit_count == 4) {
        pack_nibbles(source, row, width);
    } else {
        std::memcpy(row, source, row_bytes);
    }
}

// Pieces of a file's data, written in order.
#if !defined(_WIN32)
using Piece = iovec;
#else
struct Piece {
    void* iov_base;
    size_t iov_len;
};
#endif

Piece piece(const uint8_t* data, size_t size) { return Piece{const_cast<uint8_t*>(data), size}; }

// Hands `count` pieces to the file behind `stream`: on POSIX systems with
// one system call for many pieces (the stream must have been flushed),
// elsewhere and for streams without a file through the stream. False when a
// write fails.
bool write_pieces(std::FILE* stream, Piece* next, int count) {
#if !defined(_WIN32)
    if (const int fd = fileno(stream); fd >= 0) {
        // A write may stop short (a signal, a nearly full disk): go on from
        // where it stopped until every piece is out or a write fails.
        while (count > 0) {
            const ssize_t written = ::writev(fd, next, count);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (written == 0) return false;
            size_t done = static_cast<size_t>(written);
            while (count > 0 && done >= next->iov_len) {
                done -= next->iov_len;
                ++next;
                --count;
            }
            if (count > 0) {
                next->iov_base = static_cast<uint8_t*>(next->iov_base) + done;
                next->iov_len -= done;
            }
        }
        return true;
    }
#endif
    for (; count > 0; ++next, --count) {
        if (std::fwrite(next->iov_base, 1, next->iov_len, stream) != next->iov_len) return false;
    }
    return true;
}

// Before write_pieces: what the stream holds goes out first. Returns the
// file offset the pieces start at (0 where it cannot be told), or -1 when
// the stream fails.
int64_t start_pieces(std::FILE* stream) {
#if !defined(_WIN32)
    if (std::fflush(stream) != 0) return -1;
    const off_t offset = ftello(stream);
    return offset > 0 ? static_cast<int64_t>(offset) : 0;
#else
    return std::ferror(stream) ? -1 : 0;
#endif
}

// Hands pieces to the file in writes that, all but the last, end on a page
// boundary of the file: on common file systems a write that ends inside a
// page makes the next one markedly slower. What follows the last boundary
// of a batch, less than a page, is copied and goes first in the next write.
class PageWriter {
public:
    static constexpr int max_batch = 520;

    explicit PageWriter(PageWrites& state) : state_(state) {}

    // At most max_batch pieces, valid for this call only; with `last`, all
    // of them go out now, with what is kept. False when a write fails.
    bool write(const Piece* pieces, int count, bool last = false) {
        int n = 0;
        size_t total = 0;
        if (state_.kept_size > 0) {
            batch_[n++] = piece(state_.kept, state_.kept_size);
            total += state_.kept_size;
        }
        for (int i = 0; i < count; ++i) {
            batch_[n++] = pieces[i];
            total += pieces[i].iov_len;
        }
        if (last) {
            state_.kept_size = 0;
            return write_pieces(state_.stream, batch_, n);
        }
        const uint64_t end = state_.offset + total;
        const uint64_t cut = end - end % page;
        if (cut <= state_.offset) return keep(batch_, n, 0);  // all within one page
        // The pieces up to the boundary, the last one cut short there.
        size_t left = static_cast<size_t>(cut - state_.offset);
        int used = 0;
        while (left > batch_[used].iov_len) left -= batch_[used++].iov_len;
        Piece rest[max_batch + 1];
        const int rest_count = n - used;
        std::copy(batch_ + used, batch_ + n, rest);
        batch_[used].iov_len = left;
        if (!write_pieces(state_.stream, batch_, used + 1)) return false;
        state_.offset = cut;
        return keep(rest, rest_count, left);
    }

private:
    static constexpr size_t page = sizeof PageWrites::kept;

    // Keeps the bytes of `pieces`, the first from `skip` bytes into it on
    // (less than a page together).
    bool keep(const Piece* pieces, int count, size_t skip) {
        uint8_t bytes[page];
        size_t size = 0;
        for (int i = 0; i < count; ++i) {
            const size_t length = pieces[i].iov_len - skip;
            std::memcpy(bytes + size, static_cast<const uint8_t*>(pieces[i].iov_base) + skip, length);
            size += length;
            skip = 0;
        }
        std::memcpy(state_.kept, bytes, size);
        state_.kept_size = size;
        return true;
    }

    PageWrites& state_;
    Piece batch_[max_batch + 1];
};

// The header and the palette (all black where none is given) as bytes, to
// go out with the first rows in one write.
struct BitmapHead {
    uint8_t bytes[bitmap_file_header_size + 256 * 4];
    size_t size = 0;

    BitmapHead(const BitmapHeader& header, const uint8_t* palette) {
        put_bitmap_header(bytes, header);
        const size_t entries = static_cast<size_t>(bitmap_palette_entries(header.bit_count));
        if (palette != nullptr) {
            std::memcpy(bytes + bitmap_file_header_size, palette, entries * 4);
        } else {
            std::memset(bytes + bitmap_file_header_size, 0, entries * 4);
        }
        size = bitmap_file_header_size + entries * 4;
    }
    Piece as_piece() const { return piece(bytes, size); }
};

#if !defined(_WIN32)
// Rows that a file stores as they are in memory (whole bytes, no padding)
// go out straight from the pixels after the head, bottom row first, many
// rows a system call. False when the stream or a write fails.
bool write_rows_bottom_up(std::FILE* stream, const BitmapHead& head, const uint8_t* pixels, size_t row,
                          uint32_t height) {
    const int64_t offset = start_pieces(stream);
    if (offset < 0) return false;
    PageWrites state;
    state.stream = stream;
    state.offset = static_cast<uint64_t>(offset);
    PageWriter writer(state);
    constexpr int rows_per_call = 64;
    Piece pieces[rows_per_call + 1];
    int count = 0;
    pieces[count++] = head.as_piece();  // the head goes with the first rows
    for (uint32_t r = height;; count = 0) {
        for (; count <= rows_per_call && r > 0; ++count) {
            --r;
            pieces[count] = piece(pixels + static_cast<size_t>(r) * row, row);
        }
        if (!writer.write(pieces, count, r == 0)) return false;
        if (r == 0) return true;
    }
}
#endif

}  // namespace

void pack_nibbles(const uint8_t* pixels, uint8_t* packed, size_t width) {
    size_t x = 0;
    // Eight pixels at a time: eight bytes read as one little-endian word,
    // their low nibbles gathered pairwise with shifts; byte k of the result
    // holds pixel 2k in its high nibble and pixel 2k + 1 in its low one.
    for (; x + 8 <= width; x += 8, pixels += 8, packed += 4) {
        uint64_t v = 0;
        for (int k = 7; k >= 0; --k) v = v << 8 | pixels[k];
        v &= 0x0F0F0F0F0F0F0F0Full;
        uint64_t t = (v << 4 | v >> 8) & 0x00FF00FF00FF00FFull;
        t = (t | t >> 8) & 0x0000FFFF0000FFFFull;
        t |= t >> 16;
        if constexpr (std::endian::native == std::endian::little) {
            const uint32_t word = static_cast<uint32_t>(t);
            std::memcpy(packed, &word, 4);
        } else {
            for (int k = 0; k < 4; ++k) packed[k] = static_cast<uint8_t>(t >> (8 * k));
        }
    }
    for (; x + 1 < width; x += 2, pixels += 2) *packed++ = static_cast<uint8_t>((pixels[0] & 0x0F) << 4 | (pixels[1] & 0x0F));
    if (x < width) *packed = static_cast<uint8_t>((pixels[0] & 0x0F) << 4);
}

void store_bitmap_row(const uint8_t* pixels, uint8_t* row, uint32_t width, int bit_count) {
    const int64_t row_bytes = packed_row_bytes(width, bit_count);
    if (row_bytes < 0) return;
    store_row(pixels, row, width, bit_count, static_cast<size_t>(row_bytes), static_cast<size_t>(padded(row_bytes)));
}

namespace {

// The header and the palette (all black where none is given) of a bitmap
// file. Returns 0, or -1 after the writer's message.
int write_header_and_palette(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette) {
    const int bit_count = header.bit_count;
    if (write_bitmap_header(stream, header) != 0) {
        std::printf("error: write_bitmap() - can't write bitmap header\n");
        return -1;
    }
    if (const int entries = bitmap_palette_entries(bit_count); entries > 0) {
        bool written = true;
        if (palette != nullptr) {
            written = write_palette(stream, palette, entries) == 0;
        } else {
            const uint8_t black[4] = {0, 0, 0, 0};
            for (int i = 0; i < entries && written; ++i) written = std::fwrite(black, 4, 1, stream) == 1;
        }
        if (!written) {
            std::printf("error: write_bitmap() - can't write palette\n");
            return -1;
        }
    }
    return 0;
}

// Buffered writes fail late: a full disk shows only when the stream is
// flushed. Returns 0, or -1 after the writer's message.
int finish_bitmap_data(std::FILE* stream, bool failed) {
    if (failed || std::fflush(stream) != 0 || std::ferror(stream)) {
        std::printf("error: write_bitmap() - can't write bitmap data\n");
        return -1;
    }
    return 0;
}

}  // namespace

int write_bitmap(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette, const uint8_t* pixels,
                 const uint8_t* stored_rows) {
    BitmapScratch scratch;
    return write_bitmap(stream, header, palette, pixels, stored_rows, scratch);
}

int write_bitmap(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette, const uint8_t* pixels,
                 const uint8_t* stored_rows, BitmapScratch& scratch) {
    const int bit_count = header.bit_count;
    const int64_t row_bytes = packed_row_bytes(header.width, bit_count);
    if (row_bytes < 0) return -1;

    const size_t width = header.width;
    const size_t stored = static_cast<size_t>(padded(row_bytes));
    const size_t memory_row = width * static_cast<size_t>((bit_count + 7) / 8);
    bool rows_written = false;  // every row handed on, or a write failed
    bool failed = false;
    if (stored_rows != nullptr) {
        // The head and the rows as they are, in one write.
        const BitmapHead head(header, palette);
        Piece pieces[2] = {head.as_piece(), piece(stored_rows, stored * header.height)};
        failed = start_pieces(stream) < 0 || !write_pieces(stream, pieces, 2);
        rows_written = true;
    }
#if !defined(_WIN32)
    if (!rows_written && bit_count >= 8 && stored == memory_row && fileno(stream) >= 0) {
        failed = !write_rows_bottom_up(stream, BitmapHead(header, palette), pixels, memory_row, header.height);
        rows_written = true;
    }
#endif
    if (!rows_written && write_header_and_palette(stream, header, palette) != 0) return -1;
    if (!rows_written) {
        // Rows are packed (1 and 4 bits) or copied into one buffer of many
        // rows, padding included, and handed to the stream a buffer at a
        // time; writes that large go past the stream's own buffer.
        const size_t chunk_rows =
            stored > 0 ? std::max<size_t>(1, std::min<size_t>(header.height, (size_t{1} << 18) / stored)) : 1;
        // Kept from file to file in the scratch record, so that its pages
        // are made once; every byte of a row is written before the row goes out.
        const size_t chunk_size = std::max<size_t>(1, stored * chunk_rows);
        if (scratch.rows.size() < chunk_size && !scratch.rows.resize(chunk_size, scratch.arena)) {
            std::printf("error: memory exhaust!\n");
            return -2;
        }
        uint8_t* const chunk = scratch.rows.data();
        size_t filled = 0;  // rows waiting in the chunk
        for (uint32_t r = header.height; r-- > 0;) {
            store_row(pixels + r * memory_row, chunk + filled * stored, width, bit_count,
                      static_cast<size_t>(row_bytes), stored);
            if (++filled == chunk_rows || r == 0) {
                if (std::fwrite(chunk, 1, filled * stored, stream) != filled * stored) break;
                filled = 0;
            }
        }
    }
    return finish_bitmap_data(stream, failed);
}

namespace {

// Made rows in a band, in bytes; rows shorter than twin_copy_below are
// copied to their twin line.
constexpr size_t band_bytes = size_t{1} << 18;
constexpr size_t twin_copy_below = 4096;
// Pieces of the bands one write may take: one a band with copied twins,
// else two a pair, and then rows are long enough that a band has at most
// band_bytes / twin_copy_below pairs.
constexpr size_t max_band_pieces = 1 + pair_band_slots * 2 * (band_bytes / twin_copy_below);
static_assert(max_band_pieces <= PageWriter::max_batch);

}  // namespace

int start_bitmap_pairs(std::FILE* stream, const BitmapHeader& header, const uint8_t* palette, BitmapScratch& scratch,
                       PairBands& bands, PageWrites& out) {
    const int64_t row_bytes = packed_row_bytes(header.width, header.bit_count);
    if (row_bytes < 0) return -1;
    const size_t stored = static_cast<size_t>(padded(row_bytes));
    const uint32_t height = header.height;
    if (height == 0 || stored == 0) {
        if (write_header_and_palette(stream, header, palette) != 0) return -1;
        return finish_bitmap_data(stream, false);
    }
    bands.height = height;
    bands.stored = stored;
    // Bands of about 256 KB of made rows (twice that written).
    bands.pairs = height / 2 + height % 2;
    bands.band_pairs =
        static_cast<uint32_t>(std::clamp<size_t>(band_bytes / stored, 1, std::min<uint32_t>(bands.pairs, 256)));
    bands.count = (bands.pairs + bands.band_pairs - 1) / bands.band_pairs;
    // Short rows are copied to their twin line, so that a band goes out as
    // one piece: many small pieces make a write markedly slower. Long rows
    // go out twice from one place.
    bands.copy_twins = stored < twin_copy_below;
    bands.slot_size = bands.band_pairs * stored * (bands.copy_twins ? 2 : 1);
    // Kept from file to file in the scratch record, so that its pages are made once.
    const size_t ring = pair_band_slots * bands.slot_size;
    if (scratch.rows.size() < ring && !scratch.rows.resize(ring, scratch.arena)) {
        std::printf("error: memory exhaust!\n");
        return -2;
    }
    bands.slots = scratch.rows.data();
    const int64_t offset = start_pieces(stream);
    out.stream = stream;
    out.offset = offset < 0 ? 0 : static_cast<uint64_t>(offset);
    out.failed = offset < 0;
    const BitmapHead head(header, palette);
    std::memcpy(out.head, head.bytes, head.size);
    out.head_size = head.size;
    return 1;
}

void write_pair_bands(PageWrites& out, const PairBands& bands, uint32_t first, uint32_t end) {
    if (out.failed) return;
    Piece pieces[max_band_pieces];
    // Bottom up: the line below a pair (where there is one), then the pair's
    // own line, both the same row.
    int count = 0;
    if (first == 0) pieces[count++] = piece(out.head, out.head_size);  // the head goes with the first rows
    for (uint32_t b = first; b < end; ++b) {
        if (bands.copy_twins) {
            pieces[count++] = piece(band_slot(bands, b), (band_top_line(bands, b) + 1 - 2 * band_first(bands, b)) * bands.stored);
            continue;
        }
        for (uint32_t pair = band_end(bands, b); pair-- > band_first(bands, b);) {
            const uint8_t* row = pair_row(bands, b, pair);
            if (2 * pair + 1 < bands.height) pieces[count++] = piece(row, bands.stored);
            pieces[count++] = piece(row, bands.stored);
        }
    }
    PageWriter writer(out);
    out.failed = !writer.write(pieces, count, end == bands.count);
}

int finish_bitmap_pairs(const PageWrites& out) { return finish_bitmap_data(out.stream, out.failed); }

// ---------------------------------------------------------------- reader

int check_bitmap_header(BitmapHeader& h) {
    if (h.header_size != 40) {
        std::printf("error: check_bitmap_header() - not supported header type - support only Windows V3\n");
        return -1;
    }
    if (h.planes != 1) return -1;
    if (h.compression != 0) {
        std::printf("error: check_bitmap_header() - not support compression\n");
        return -1;
    }
    const int entries = bitmap_palette_entries(h.bit_count);
    if (entries == 0 && h.bit_count != 16 && h.bit_count != 24 && h.bit_count != 32) {
        std::printf("error: check_bitmap_header() - unknown bit count\n");
        return -1;
    }
    if (!bitmap_sizes_fit(h)) {
        std::printf("error: check_bitmap_header() - image size %u x %u too large\n", h.width, h.height);
        return -1;
    }
    const uint32_t expected_offset = 54 + 4 * static_cast<uint32_t>(entries);
    const uint32_t expected_data = static_cast<uint32_t>(h.height * bitmap_row_size(static_cast<int32_t>(h.width), h.bit_count));
    const uint32_t expected_file = expected_data + expected_offset;
    int warnings = 0;
    if (h.data_offset != expected_offset) {
        std::printf("error: check_bitmap_header() - offset size 0x%X != 0x%X\n", h.data_offset, expected_offset);
        return -1;
    }
    if (h.data_length == 0) {
        h.data_length = expected_data;
        std::printf("warning: check_bitmap_header() - data length is 0 ... corrected: 0x%X\n", expected_data);
        ++warnings;
    }
    if (h.data_length != expected_data) {
        std::printf("error: check_bitmap_header() - data length 0x%X != 0x%X\n", h.data_length, expected_data);
        return -1;
    }
    if (h.file_length == 0) {
        std::printf("warning: check_bitmap_header() - file length is 0\n");
        ++warnings;
    } else if (h.file_length > expected_file) {
        std::printf("warning: check_bitmap_header() - file length 0x%X > 0x%X\n", h.file_length, expected_file);
        ++warnings;
    } else if (h.file_length < expected_file) {
        std::printf("error: check_bitmap_header() - file length 0x%X < 0x%X\n", h.file_length, expected_file);
        return -1;
    }
    return warnings;
}

int read_bitmap_header(std::FILE* stream, BitmapHeader& h) {
    uint8_t buffer[bitmap_file_header_size];
    if (std::fread(buffer, sizeof buffer, 1, stream) != 1) return -1;
    if (buffer[0] != 0x42 || buffer[1] != 0x4D) return -1;
    const uint8_t* p = buffer + 2;
    h.file_length = get_le32(p, &p);
    h.reserved1 = static_cast<uint16_t>(get_le16(p, &p));
    h.reserved2 = static_cast<uint16_t>(get_le16(p, &p));
    h.data_offset = get_le32(p, &p);
    h.header_size = get_le32(p, &p);
    h.width = get_le32(p, &p);
    h.height = get_le32(p, &p);
    h.planes = static_cast<uint16_t>(get_le16(p, &p));
    h.bit_count = static_cast<uint16_t>(get_le16(p, &p));
    h.compression = get_le32(p, &p);
    h.data_length = get_le32(p, &p);
    h.x_pixels_per_meter = get_le32(p, &p);
    h.y_pixels_per_meter = get_le32(p, &p);
    h.colors_used = get_le32(p, &p);
    h.colors_important = get_le32(p, &p);
    return check_bitmap_header(h);
}

int read_palette(std::FILE* stream, uint8_t* palette, int count) {
    if (count < 1 || count > 256) return -1;
    uint8_t buffer[256 * 4];
    if (std::fread(buffer, static_cast<size_t>(count) * 4, 1, stream) != 1) return -1;
    std::memcpy(palette, buffer, static_cast<size_t>(count) * 4);
    return 0;
}

namespace {

// Grows a caller's place to at least `size` bytes; an empty place is allocated.
bool make_room(PageBuffer& place, size_t size) {
    if (place.size() < size && !place.resize(size)) {
        std::printf("error: memory exhaust!\n");
        return false;
    }
    return true;
}

// A vector place (palettes, and callers that hold their pixels in one): a
// size beyond what a vector can hold fails here; memory that runs out while
// it grows ends the program where exceptions are off.
bool make_room(std::vector<uint8_t>& place, size_t size) {
    if (place.size() >= size) return true;
    if (size > place.max_size()) {
        std::printf("error: memory exhaust!\n");
        return false;
    }
    place.resize(size);
    return true;
}

void unpack_row(const uint8_t* stored, uint8_t* target, size_t width, int bit_count) {
    if (bit_count == 1) {
        for (size_t x = 0; x < width; ++x) target[x] = (stored[x >> 3] >> (7 - (x & 7))) & 1;
    } else if (bit_count == 4) {
        for (size_t x = 0; x < width; ++x) target[x] = (x & 1) ? stored[x >> 1] & 0x0F : stored[x >> 1] >> 4;
    } else {
        std::memcpy(target, stored, width * static_cast<size_t>(bit_count / 8));
    }
}

// A header may promise gigabytes that a short file does not hold. When the
// stream can tell its length, such a file fails here, with the message the
// reading would end with, before anything is allocated for it.
bool file_ends_early(std::FILE* stream, const BitmapHeader& header, bool reading_palette) {
    const int64_t here = tell_file(stream);
    if (here < 0 || seek_file(stream, 0, SEEK_END) != 0) return false;
    const int64_t end = tell_file(stream);
    if (seek_file(stream, here, SEEK_SET) != 0 || end < 0) return false;
    const uint64_t left = end > here ? static_cast<uint64_t>(end - here) : 0;
    const uint64_t palette = 4 * static_cast<uint64_t>(bitmap_palette_entries(header.bit_count));
    const uint64_t data =
        static_cast<uint64_t>(bitmap_row_size(static_cast<int32_t>(header.width), header.bit_count)) * header.height;
    if (reading_palette && left < palette) {
        std::printf("error: read_bitmap() - can't read palette\n");
        return true;
    }
    if (data > 0 && left < palette + data) {
        std::printf("error: read_bitmap() - can't read bitmap data\n");
        return true;
    }
    return false;
}

template <class Pixels>
int read_bitmap_into(std::FILE* stream, BitmapHeader& header, std::vector<uint8_t>* palette_place,
                     Pixels* pixel_place, int header_ready) {
    if (pixel_place == nullptr) return -3;
    if (header_ready == 0) {
        if (read_bitmap_header(stream, header) < 0) {
            std::printf("error: read_bitmap() - can't read bitmap header\n");
            return -1;
        }
    } else if (!bitmap_sizes_fit(header)) {
        // A header filled by the caller is used unchecked, but its sizes
        // still decide the buffers below.
        std::printf("error: read_bitmap() - can't read bitmap header\n");
        return -1;
    }
    const int bit_count = header.bit_count;
    const size_t width = header.width;
    const size_t memory_row = width * static_cast<size_t>((bit_count + 7) / 8);
    if (file_ends_early(stream, header, palette_place != nullptr)) return -1;
    if (!make_room(*pixel_place, memory_row * header.height)) return -2;

    if (const int entries = bitmap_palette_entries(bit_count); entries > 0) {
        if (palette_place != nullptr) {
            if (!make_room(*palette_place, static_cast<size_t>(entries) * 4)) return -2;
            if (read_palette(stream, palette_place->data(), entries) != 0) {
                std::printf("error: read_bitmap() - can't read palette\n");
                return -1;
            }
        } else if (std::fseek(stream, entries * 4, SEEK_CUR) != 0) {
            std::printf("error: read_bitmap() - can't read palette\n");
            return -1;
        }
    }

    // A bitmap 0 pixels wide or 0 rows high has no pixel data, however
    // large its other side: no row buffer of a gigabyte for no rows, no
    // billions of 0-byte reads.
    if (width == 0 || header.height == 0) return 0;
    PageBuffer row;
    if (!make_room(row, static_cast<size_t>(bitmap_row_size(static_cast<int32_t>(width), bit_count)))) return -2;
    uint8_t* pixels = pixel_place->data();
    for (uint32_t r = header.height; r-- > 0;) {
        if (std::fread(row.data(), 1, row.size(), stream) != row.size()) {
            std::printf("error: read_bitmap() - can't read bitmap data\n");
            return -1;
        }
        unpack_row(row.data(), pixels + r * memory_row, width, bit_count);
    }
    return 0;
}

}  // namespace

int read_bitmap(std::FILE* stream, BitmapHeader& header, std::vector<uint8_t>* palette_place,
                std::vector<uint8_t>* pixel_place, int header_ready) {
    return read_bitmap_into(stream, header, palette_place, pixel_place, header_ready);
}

int read_bitmap(std::FILE* stream, BitmapHeader& header, std::vector<uint8_t>* palette_place, PageBuffer* pixel_place,
                int header_ready) {
    return read_bitmap_into(stream, header, palette_place, pixel_place, header_ready);
}
