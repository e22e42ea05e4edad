/*
 * Reduces a map to its thumbnail by averaging square boxes of pixels. start_thumbnail sizes and
 * clears the buffers, rows are then added from the top, and finish_thumbnail closes the last row
 * of boxes and hands the picture over; the state between the calls lies in ThumbnailSums. Indexed
 * and 16-bit rows add into one packed value a box, 24- and 32-bit rows into column sums, and both
 * are added out into 64-bit sums before they can overflow. Factors above 64 go straight to the
 * 64-bit sums.
 */
#include "output/thumbnail.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "png/png.h"

namespace {

// Three lanes of 21 bits take 63 of the 64 bits. A lane holds up to 2097151, and 8192 pixels of
// 255 make 2088960.
constexpr int lane_bits = 21;
constexpr uint64_t lane_mask = (uint64_t{1} << lane_bits) - 1;
// Pixels gathered in one packed value before its lanes are added out.
constexpr uint32_t lane_pixels = 8192;
// Largest factor whose boxes gather in one packed value (or in 16-bit column
// sums): 64 x 64 pixels.
constexpr uint32_t packed_factor = 64;

constexpr uint64_t pack_colour(unsigned red, unsigned green, unsigned blue) {
    return red | uint64_t{green} << lane_bits | uint64_t{blue} << 2 * lane_bits;
}

// The lines multiply after the lanes are parted, so a piece that nearly fills its lanes can still
// count for several lines.
inline void add_lanes(uint64_t* sum, uint64_t packed, uint32_t lines) {
    sum[0] += (packed & lane_mask) * lines;
    sum[1] += (packed >> lane_bits & lane_mask) * lines;
    sum[2] += (packed >> 2 * lane_bits) * lines;
}

// The colours of pixels [x, end) of an indexed row, one index a byte.
inline uint64_t add_indexed(const uint64_t* colours, const uint8_t* row, uint32_t x, uint32_t end) {
    uint64_t packed = 0;
    for (; x < end; ++x) packed += colours[row[x]];
    return packed;
}

// The same for a row of packed nibbles, the first pixel in the high one.
inline uint64_t add_nibbles(const ThumbnailSums& s, const uint8_t* row, uint32_t x, uint32_t end) {
    uint64_t packed = 0;
    // An odd x starts in the low nibble: pixel 5 is the low half of byte 2, and whole bytes follow
    // from pixel 6. Callers pass x below end, so this pixel is there to read.
    if (x & 1) packed += s.colours[row[x >> 1] & 15], ++x;
    for (; x + 1 < end; x += 2) packed += s.pairs[row[x >> 1]];
    if (x < end) packed += s.colours[row[x >> 1] >> 4];
    return packed;
}

inline uint64_t add_bits(const uint64_t* colours, const uint8_t* row, uint32_t x, uint32_t end) {
    uint64_t packed = 0;
    // The first pixel is the top bit: pixel 10 is bit 5 of byte 1.
    for (; x < end; ++x) packed += colours[row[x >> 3] >> (7 - (x & 7)) & 1];
    return packed;
}

inline uint64_t add_direct(const uint8_t* row, uint32_t x, uint32_t end, int bit_count) {
    unsigned red = 0, green = 0, blue = 0;
    if (bit_count == 16) {
        for (const uint8_t* p = row + 2 * size_t{x}; x < end; ++x, p += 2) {
            const unsigned v = p[0] | static_cast<unsigned>(p[1]) << 8;
            red += widen_5_bits(v >> 10);
            green += widen_5_bits(v >> 5);
            blue += widen_5_bits(v);
        }
    } else {
        const size_t step = static_cast<size_t>(bit_count / 8);
        for (const uint8_t* p = row + step * x; x < end; ++x, p += step) {
            blue += p[0];
            green += p[1];
            red += p[2];
        }
    }
    return pack_colour(red, green, blue);
}

}  // namespace

uint32_t thumbnail_factor(uint32_t width, uint32_t height) {
    const uint32_t side = std::max(width, height);
    // A division rounded up: a side of 1024 gives 4, 1025 gives 5. An empty map gets 1, so the
    // divisions by the factor hold.
    return side <= thumbnail_long_side ? 1 : (side - 1) / thumbnail_long_side + 1;
}

bool start_thumbnail(ThumbnailSums& s, const MapImage& image) {
    s.width = image.width;
    s.height = image.height;
    s.bit_count = image.bit_count;
    s.factor = thumbnail_factor(image.width, image.height);
    // Rounded up so that a partly filled box at the edge gets its pixel: 1001 across at factor 4
    // makes 251.
    s.across = (image.width + s.factor - 1) / s.factor;
    s.down = (image.height + s.factor - 1) / s.factor;
    // Indexed pixels as the writers read them: the low nibble of a 4-bit
    // pixel, any non-zero 1-bit pixel as index 1; no palette is all black.
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned index = s.bit_count == 1 ? (v != 0) : s.bit_count == 4 ? (v & 15) : v;
        const uint8_t* entry = image.palette != nullptr && s.bit_count <= 8 ? image.palette + 4 * index : nullptr;
        s.colours[v] = entry != nullptr ? pack_colour(entry[2], entry[1], entry[0]) : 0;
    }
    for (unsigned v = 0; v < 256; ++v) s.pairs[v] = s.colours[v >> 4] + s.colours[v & 15];
    if (s.bit_count == 4) {
        // The largest index is 15 | 15 << 8 = 3855. Entries whose bytes are not both below 16 are
        // not filled in, so a row must pass below_16 before this table is used.
        if (!s.byte_pairs.resize(4096 * sizeof(uint64_t))) return false;
        uint64_t* byte_pairs = reinterpret_cast<uint64_t*>(s.byte_pairs.data());
        for (unsigned first = 0; first < 16; ++first)
            for (unsigned second = 0; second < 16; ++second)
                byte_pairs[first | second << 8] = s.colours[first] + s.colours[second];
    }
    // The gathering adds to what it finds, so the totals of the map before must not survive: each
    // buffer drops to size 0 before it grows again.
    if (!s.sums.resize(0) || !s.sums.resize(size_t{s.across} * 3 * sizeof(uint64_t))) return false;
    if (!s.averages.resize(0) || !s.averages.resize(size_t{s.across} * s.down * 3)) return false;
    if (!s.boxes.resize(0) || !s.boxes.resize(size_t{s.across} * sizeof(uint64_t))) return false;
    // The size of `columns` is also the switch: add_thumbnail_row and add_out_boxes take the
    // column way when it is not zero.
    const bool by_columns = (s.bit_count == 24 || s.bit_count == 32) && s.factor <= packed_factor;
    if (!s.columns.resize(0) || !s.columns.resize(by_columns ? size_t{s.width} * 3 * sizeof(uint16_t) : 0))
        return false;
    s.box_row = 0;
    s.box_lines = 0;
    return true;
}

namespace {

// The column sums of `n` columns (blue, green, red each) added into one box.
inline void add_out_box(const uint16_t* column, uint32_t n, uint64_t* sum) {
    uint32_t red = 0, green = 0, blue = 0;  // at most 64 x 64 x 255
    for (uint32_t k = 0; k < n; ++k) {
        blue += column[3 * k];
        green += column[3 * k + 1];
        red += column[3 * k + 2];
    }
    // The columns lie blue first, the sums red first.
    sum[0] += red;
    sum[1] += green;
    sum[2] += blue;
}

// The column sums of 24- and 32-bit rows added into the row of boxes,
// `factor` columns a box, the factor known to the compiler.
template <uint32_t factor>
uint32_t add_out_boxes_of(const uint16_t* column, uint64_t* sum, uint32_t boxes) {
    for (uint32_t i = 0; i < boxes; ++i, sum += 3, column += 3 * factor) add_out_box(column, factor, sum);
    return boxes * factor;
}

void add_out_columns(ThumbnailSums& s) {
    uint16_t* column = reinterpret_cast<uint16_t*>(s.columns.data());
    uint64_t* sum = reinterpret_cast<uint64_t*>(s.sums.data());
    const uint32_t whole = s.width / s.factor;
    uint32_t x = 0;
    if (s.factor == 4) x = add_out_boxes_of<4>(column, sum, whole);
    else if (s.factor == 8) x = add_out_boxes_of<8>(column, sum, whole);
    // Factors 4 and 8 have their whole boxes done by now, the others start at 0. With 1001 columns
    // and factor 4, x is 1000 and the last box takes one column.
    for (sum += 3 * size_t{x / s.factor}; x < s.width; sum += 3) {
        const uint32_t n = std::min(s.width - x, s.factor);
        add_out_box(column + 3 * size_t{x}, n, sum);
        x += n;
    }
    std::memset(column, 0, s.columns.size());
}

void add_out_boxes(ThumbnailSums& s) {
    // Also the case for factors above 64, whose rows skip the boxes and leave the count at 0.
    if (s.box_lines == 0) return;
    if (s.columns.size() > 0) {
        add_out_columns(s);
        s.box_lines = 0;
        return;
    }
    uint64_t* box = reinterpret_cast<uint64_t*>(s.boxes.data());
    uint64_t* sum = reinterpret_cast<uint64_t*>(s.sums.data());
    for (uint32_t i = 0; i < s.across; ++i, sum += 3) {
        add_lanes(sum, box[i], 1);
        box[i] = 0;
    }
    s.box_lines = 0;
}

// The row of boxes done: its averages into the thumbnail's pixels, its sums
// cleared for the next.
void average_row(ThumbnailSums& s) {
    add_out_boxes(s);
    if (s.box_row >= s.down) return;
    uint64_t* const sums = reinterpret_cast<uint64_t*>(s.sums.data());
    const uint64_t* sum = sums;
    uint8_t* out = s.averages.data() + size_t{s.box_row} * s.across * 3;
    // The divisor comes from the map's size and not from the lines added, so a line left out would
    // count as black. The last row may be short: 602 lines at factor 4 leave 2 for it.
    const uint64_t rows = std::min(s.factor, s.height - s.box_row * s.factor);
    uint32_t i = 0;
    // Whole boxes of a factor 1, 2, 4, 8, ... divide by a shift.
    const uint64_t whole = uint64_t{s.factor} * s.factor;
    // The square is a power of two just when the factor is. At factor 4 the shift is 4 and half is
    // 8, so a sum of 1000 gives 1008 >> 4 = 63.
    if ((whole & (whole - 1)) == 0 && rows == s.factor) {
        const int shift = std::countr_zero(whole);
        const uint64_t half = whole / 2;
        for (const uint32_t boxes = s.width / s.factor; i < boxes; ++i, sum += 3, out += 3) {
            out[0] = static_cast<uint8_t>((sum[2] + half) >> shift);  // blue
            out[1] = static_cast<uint8_t>((sum[1] + half) >> shift);
            out[2] = static_cast<uint8_t>((sum[0] + half) >> shift);  // red
        }
    }
    for (; i < s.across; ++i, sum += 3, out += 3) {
        const uint64_t n = rows * std::min(s.factor, s.width - i * s.factor);
        out[0] = static_cast<uint8_t>((sum[2] + n / 2) / n);
        out[1] = static_cast<uint8_t>((sum[1] + n / 2) / n);
        out[2] = static_cast<uint8_t>((sum[0] + n / 2) / n);
    }
    std::memset(sums, 0, s.sums.size());
}

// Any factor: each box's piece of the row added out at once.
void add_row_pieces(ThumbnailSums& s, uint32_t lines, const uint8_t* row, RowForm form) {
    uint64_t* sum = reinterpret_cast<uint64_t*>(s.sums.data());
    const bool packed_nibbles = form == RowForm::stored && s.bit_count == 4;
    const bool packed_bits = form == RowForm::stored && s.bit_count == 1;
    for (uint32_t x = 0; x < s.width; sum += 3) {
        const uint32_t box_end = std::min(s.width, x + s.factor);
        // Pieces of at most lane_pixels, so that no lane spills.
        for (uint32_t end = std::min(box_end, x + lane_pixels); x < box_end;
             x = end, end = std::min(box_end, x + lane_pixels)) {
            uint64_t packed = 0;
            if (s.bit_count > 8) packed = add_direct(row, x, end, s.bit_count);
            else if (packed_nibbles) packed = add_nibbles(s, row, x, end);
            else if (packed_bits) packed = add_bits(s.colours, row, x, end);
            else packed = add_indexed(s.colours, row, x, end);
            add_lanes(sum, packed, lines);
        }
    }
}

inline unsigned load16(const uint8_t* p) {
    // The copy reads at any address. The machine's byte order does not matter, as the table gives
    // a pair the same sum either way round.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Are all `count` bytes below 16 (one pass the compiler widens)?
bool below_16(const uint8_t* row, uint32_t count) {
    uint8_t any = 0;
    for (uint32_t x = 0; x < count; ++x) any |= row[x];
    return any < 16;
}

// Whole boxes of `factor` unpacked 4-bit pixels below 16, a pair a lookup.
template <uint32_t factor>
void add_byte_pairs(const uint64_t* byte_pairs, const uint8_t* row, uint32_t whole, uint32_t lines,
                    uint64_t* box) {
    for (uint32_t b = 0; b < whole; ++b, row += factor) {
        uint64_t packed = 0;
        for (uint32_t i = 0; i < factor; i += 2) packed += byte_pairs[load16(row + i)];
        box[b] += packed * lines;
    }
}

// A 24- or 32-bit row into the column sums.
void add_columns(ThumbnailSums& s, uint32_t lines, const uint8_t* row) {
    uint16_t* column = reinterpret_cast<uint16_t*>(s.columns.data());
    // A row of boxes has at most 64 lines here, and 64 times 255 is 16320, so the casts back to 16
    // bits lose nothing.
    const uint16_t times = static_cast<uint16_t>(lines);
    if (s.bit_count == 24) {
        const size_t n = size_t{s.width} * 3;
        if (times == 1) {
            for (size_t i = 0; i < n; ++i) column[i] = static_cast<uint16_t>(column[i] + row[i]);
        } else {
            for (size_t i = 0; i < n; ++i) column[i] = static_cast<uint16_t>(column[i] + row[i] * times);
        }
        return;
    }
    for (size_t x = 0; x < s.width; ++x, row += 4, column += 3) {
        for (int c = 0; c < 3; ++c) column[c] = static_cast<uint16_t>(column[c] + row[c] * times);
    }
}

}  // namespace

void add_thumbnail_row(ThumbnailSums& s, uint32_t y, uint32_t lines, const uint8_t* row, RowForm form) {
    if (y >= s.height) return;
    // The first line of a new row of boxes closes the one before it. Lines must come with rising
    // y, since going back would write a finished row anew from the few lines added since.
    if (y / s.factor != s.box_row) {
        average_row(s);
        s.box_row = y / s.factor;
    }
    if (s.factor > packed_factor) {
        add_row_pieces(s, lines, row, form);
        return;
    }
    // A box may not take more lines than the factor, or its lanes or column sums could fill up;
    // what is gathered so far moves to the 64-bit sums first.
    if (s.box_lines + lines > s.factor) add_out_boxes(s);
    s.box_lines += lines;
    if (s.columns.size() > 0) {
        add_columns(s, lines, row);
        return;
    }
    uint64_t* box = reinterpret_cast<uint64_t*>(s.boxes.data());
    const uint32_t f = s.factor;
    const uint32_t whole = s.width / f;  // boxes of f pixels
    const bool even = f % 2 == 0;
    uint32_t x = 0;
    // The quick table needs bytes below 16; a row with higher bits set falls to the masking loop
    // further down, with the same colours.
    if (s.bit_count == 4 && even && form == RowForm::unpacked && below_16(row, s.width)) {
        const uint64_t* byte_pairs = reinterpret_cast<const uint64_t*>(s.byte_pairs.data());
        switch (f) {
            case 2: add_byte_pairs<2>(byte_pairs, row, whole, lines, box); break;
            case 4: add_byte_pairs<4>(byte_pairs, row, whole, lines, box); break;
            case 8: add_byte_pairs<8>(byte_pairs, row, whole, lines, box); break;
            case 16: add_byte_pairs<16>(byte_pairs, row, whole, lines, box); break;
            default:
                for (uint32_t b = 0; b < whole; ++b) {
                    uint64_t packed = 0;
                    for (const uint8_t* p = row + size_t{b} * f, *end = p + f; p < end; p += 2)
                        packed += byte_pairs[load16(p)];
                    box[b] += packed * lines;
                }
        }
        x = whole * f;
    } else if (s.bit_count == 4 && even && form == RowForm::stored) {
        // Two pixels a byte, never split between boxes.
        for (uint32_t b = 0; b < whole; ++b) {
            uint64_t packed = 0;
            for (const uint8_t* p = row + x / 2, *end = p + f / 2; p < end; ++p) packed += s.pairs[*p];
            box[b] += packed * lines;
            x += f;
        }
    } else if (s.bit_count == 4 && even) {
        for (uint32_t b = 0; b < whole; ++b) {
            uint64_t packed = 0;
            // The high nibbles are dropped: bytes 0x13 and 0x02 look up entry 0x32.
            for (const uint8_t* p = row + x, *end = p + f; p < end; p += 2)
                packed += s.pairs[(p[0] & 15) << 4 | (p[1] & 15)];
            box[b] += packed * lines;
            x += f;
        }
    } else if (s.bit_count <= 8 && form == RowForm::unpacked) {
        for (uint32_t b = 0; b < whole; ++b) {
            box[b] += add_indexed(s.colours, row, x, x + f) * lines;
            x += f;
        }
    } else if (s.bit_count > 8) {
        for (uint32_t b = 0; b < whole; ++b) {
            box[b] += add_direct(row, x, x + f, s.bit_count) * lines;
            x += f;
        }
    }
    // The rest one box at a time: packed rows of odd factors, the last box.
    for (uint32_t b = x / f; x < s.width; ++b) {
        const uint32_t end = std::min(s.width, x + f);
        uint64_t packed = 0;
        if (s.bit_count > 8) packed = add_direct(row, x, end, s.bit_count);
        else if (form == RowForm::unpacked) packed = add_indexed(s.colours, row, x, end);
        else if (s.bit_count == 4) packed = add_nibbles(s, row, x, end);
        else if (s.bit_count == 1) packed = add_bits(s.colours, row, x, end);
        else packed = add_indexed(s.colours, row, x, end);
        box[b] += packed * lines;
        x = end;
    }
}

void add_thumbnail_pixels(ThumbnailSums& s, const uint8_t* pixels, size_t row_bytes) {
    for (uint32_t y = 0; y < s.height;) {
        const uint8_t* const row = pixels + y * row_bytes;
        const uint32_t box_end = std::min(s.height, (y / s.factor + 1) * s.factor);
        const uint32_t lines =
            y % 2 == 0 && y + 1 < box_end && std::memcmp(row, row + row_bytes, row_bytes) == 0 ? 2 : 1;
        add_thumbnail_row(s, y, lines, row, RowForm::unpacked);
        y += lines;
    }
}

bool finish_thumbnail(ThumbnailSums& s, MapImage& thumbnail) {
    // No later line comes to close the last row of boxes.
    average_row(s);
    thumbnail.width = s.across;
    thumbnail.height = s.down;
    thumbnail.bit_count = 24;
    thumbnail.palette = nullptr;
    thumbnail.data_size = s.across * s.down * 3;
    // The buffers trade places, so this may run once for each start_thumbnail, which sizes the
    // buffer taken in anew.
    std::swap(thumbnail.pixels, s.averages);
    return true;
}
