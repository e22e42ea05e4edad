// The PNG chunk layer over zlib's deflate and CRC-32.
#include "png/png.h"

#include "image/bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// The signature and the IHDR chunk.
bool write_head(std::FILE* stream, uint32_t width, uint32_t height, int depth, uint8_t colour_type) {
    uint8_t header[13];
    uint8_t* p = put_be32(header, width);
    p = put_be32(p, height);
    *p++ = static_cast<uint8_t>(depth);
    *p++ = colour_type;
    *p++ = 0;  // deflate
    *p++ = 0;  // adaptive filtering
    *p = 0;    // not interlaced
    return std::fwrite(png_signature, sizeof png_signature, 1, stream) == 1 &&
           write_chunk(stream, "IHDR", header, sizeof header);
}

// The IEND chunk after what was `written`, then the stream flushed. Returns
// 0, or -1 after the writer's message.
int finish_file(std::FILE* stream, bool written) {
    written = written && write_chunk(stream, "IEND", nullptr, 0);
    // Buffered writes fail late: a full disk shows only when the stream is flushed.
    if (!written || std::fflush(stream) != 0 || std::ferror(stream)) {
        std::printf("error: write_png() - can't write png data\n");
        return -1;
    }
    return 0;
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

// The colours of an image as its small file stores them.
struct SmallForm {
    bool indexed = true;
    int depth = 8;    // bits per pixel of an indexed image
    int entries = 0;  // palette entries
    uint8_t palette[256 * 3] = {};
    uint8_t index_of[256] = {};  // an indexed image's index to the file's
    bool same_indices = false;   // every pixel keeps its index
};

// The colours of a direct-colour image, up to 256 of them, in open addressing.
struct ColourTable {
    static constexpr int slots = 1024;
    uint32_t key[slots] = {};   // colour + 1 << 24; 0 = free
    uint8_t index[slots] = {};  // the file's index
    int used = 0;
    // Where given, the slot of every pixel as choose_small_form finds it, so
    // that the rows need not look their colours up again.
    uint16_t* pixel_slots = nullptr;

    // The slot of the colour, added where new; -1 past 256 colours.
    int slot_of(uint32_t rgb) {
        const uint32_t k = rgb | 1U << 24;
        for (uint32_t i = (rgb * 2654435761U) >> 22;; i = (i + 1) & (slots - 1)) {
            if (key[i] == k) return static_cast<int>(i);
            if (key[i] == 0) {
                if (used == 256) return -1;
                key[i] = k;
                ++used;
                return static_cast<int>(i);
            }
        }
    }
};

// Red, green and blue of a direct-colour pixel as 0xRRGGBB.
uint32_t rgb_of(const uint8_t* pixel, int bit_count) {
    if (bit_count == 16) {
        const unsigned v = pixel[0] | static_cast<unsigned>(pixel[1]) << 8;
        return uint32_t{widen_5_bits(v >> 10)} << 16 | uint32_t{widen_5_bits(v >> 5)} << 8 | widen_5_bits(v);
    }
    return uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0];
}

int smallest_depth(int entries) {
    return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
}

// The palette of only the colours used (each once) of an indexed image, or
// of a direct-colour image of at most 256 colours (in the order of their
// red, green and blue values: neighbouring colours get neighbouring indices);
// else direct colour. `table` is filled for a direct-colour image.
void choose_small_form(const MapImage& image, SmallForm& form, ColourTable& table) {
    const size_t pixel_bytes = static_cast<size_t>((image.bit_count + 7) / 8);
    const size_t count = size_t{image.width} * image.height;
    const uint8_t* const pixels = image.pixels.data();
    if (image.bit_count <= 8) {
        // Eight pixels at a time, skipping the eights equal to the eight
        // before or to those a row above: a map repeats its ground.
        bool used[256] = {};
        const size_t width = image.width;
        size_t i = 0;
        uint64_t last = 0;
        if (count >= 8) {
            std::memcpy(&last, pixels, 8);
            for (int k = 0; k < 8; ++k) used[pixels[k]] = true;
            for (i = 8; i + 8 <= count; i += 8) {
                uint64_t eight, above = 0;
                std::memcpy(&eight, pixels + i, 8);
                const bool has_above = width >= 8 && i >= width;
                if (has_above) std::memcpy(&above, pixels + i - width, 8);
                if (eight == last || (has_above && eight == above)) {
                    last = eight;
                    continue;
                }
                last = eight;
                for (int k = 0; k < 8; ++k) used[pixels[i + k]] = true;
            }
        }
        for (; i < count; ++i) used[pixels[i]] = true;
        const int entries = 1 << image.bit_count;
        for (int i = 0; i < entries; ++i) {
            if (!used[i]) continue;
            uint8_t rgb[3] = {};
            if (image.palette != nullptr) {
                rgb[0] = image.palette[4 * i + 2];
                rgb[1] = image.palette[4 * i + 1];
                rgb[2] = image.palette[4 * i];
            }
            int found = 0;
            while (found < form.entries && std::memcmp(form.palette + 3 * found, rgb, 3) != 0) ++found;
            if (found == form.entries) std::memcpy(form.palette + 3 * form.entries++, rgb, 3);
            form.index_of[i] = static_cast<uint8_t>(found);
        }
        form.depth = smallest_depth(form.entries);
        form.same_indices = true;
        for (int i = 0; i < entries; ++i) form.same_indices = form.same_indices && (!used[i] || form.index_of[i] == i);
        return;
    }
    uint32_t last = 0xFFFFFFFF;
    int slot = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t rgb = rgb_of(pixels + i * pixel_bytes, image.bit_count);
        if (rgb != last) {
            slot = table.slot_of(rgb);
            if (slot < 0) {
                form.indexed = false;
                return;
            }
            last = rgb;
        }
        if (table.pixel_slots != nullptr) table.pixel_slots[i] = static_cast<uint16_t>(slot);
    }
    int order[256];
    int n = 0;
    for (int i = 0; i < ColourTable::slots; ++i)
        if (table.key[i] != 0) order[n++] = i;
    std::sort(order, order + n, [&](int a, int b) { return table.key[a] < table.key[b]; });
    for (int i = 0; i < n; ++i) {
        const uint32_t rgb = table.key[order[i]];
        form.palette[3 * i] = static_cast<uint8_t>(rgb >> 16);
        form.palette[3 * i + 1] = static_cast<uint8_t>(rgb >> 8);
        form.palette[3 * i + 2] = static_cast<uint8_t>(rgb);
        table.index[order[i]] = static_cast<uint8_t>(i);
    }
    form.entries = n;
    form.depth = smallest_depth(n);
}

// One row of the image in the small file's form (without its filter byte).
void make_small_row(const MapImage& image, const SmallForm& form, ColourTable& table, uint32_t y,
                    uint8_t* indices, uint8_t* target) {
    const size_t width = image.width;
    const size_t pixel_bytes = static_cast<size_t>((image.bit_count + 7) / 8);
    const uint8_t* source = image.pixels.data() + y * width * pixel_bytes;
    if (!form.indexed) {
        store_row(source, target, width, image.bit_count);
        return;
    }
    // The file's index of every pixel first, then packed at the depth.
    if (image.bit_count <= 8) {
        if (form.same_indices) {
            // Nothing to look up: pack the pixels as they are.
            if (form.depth == 8) std::memcpy(target, source, width);
            if (form.depth == 4) pack_nibbles(source, target, width);
            if (form.depth >= 4) return;
        }
        // The file's indices straight into the bytes of the common depths.
        if (form.depth == 8) {
            for (size_t x = 0; x < width; ++x) target[x] = form.index_of[source[x]];
            return;
        }
        if (form.depth == 4) {
            size_t x = 0;
            for (; x + 1 < width; x += 2)
                target[x / 2] = static_cast<uint8_t>(form.index_of[source[x]] << 4 | form.index_of[source[x + 1]]);
            if (x < width) target[x / 2] = static_cast<uint8_t>(form.index_of[source[x]] << 4);
            return;
        }
        for (size_t x = 0; x < width; ++x) indices[x] = form.index_of[source[x]];
    } else if (table.pixel_slots != nullptr) {
        const uint16_t* slots = table.pixel_slots + y * width;
        for (size_t x = 0; x < width; ++x) indices[x] = table.index[slots[x]];
    } else {
        uint32_t last = 0xFFFFFFFF;
        uint8_t index = 0;
        for (size_t x = 0; x < width; ++x, source += pixel_bytes) {
            const uint32_t rgb = rgb_of(source, image.bit_count);
            if (rgb != last) {
                index = table.index[table.slot_of(rgb)];
                last = rgb;
            }
            indices[x] = index;
        }
    }
    switch (form.depth) {
        case 8: std::memmove(target, indices, width); break;
        case 4: pack_nibbles(indices, target, width); break;
        default: {
            const int depth = form.depth;
            const size_t per_byte = static_cast<size_t>(8 / depth);
            for (size_t x = 0; x < width; x += per_byte) {
                unsigned byte = 0;
                for (size_t i = 0; i < per_byte; ++i)
                    byte = byte << depth | (x + i < width ? indices[x + i] : 0U);
                target[x / per_byte] = static_cast<uint8_t>(byte);
            }
        }
    }
}

// Filters `row` against `above` (zeros for the first row) with the filter
// of the smallest sum of bytes as signed values; writes the filter byte and
// the row to `target`. `trial` holds 4 rows.
void filter_row(const uint8_t* row, const uint8_t* above, size_t size, size_t bpp, uint8_t* trial,
                uint8_t* target) {
    const auto cost = [](const uint8_t* bytes, size_t n) {
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
        return sum;
    };
    // Sub, Up, Average and Paeth, each in a loop of its own; the first
    // `bpp` bytes have no left neighbour.
    uint8_t* const sub = trial;
    uint8_t* const up = trial + size;
    uint8_t* const average = trial + 2 * size;
    uint8_t* const paeth_row = trial + 3 * size;
    const size_t head = std::min(bpp, size);
    for (size_t i = 0; i < head; ++i) {
        sub[i] = row[i];
        average[i] = static_cast<uint8_t>(row[i] - above[i] / 2);
        paeth_row[i] = static_cast<uint8_t>(row[i] - above[i]);
    }
    for (size_t i = head; i < size; ++i) sub[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
    for (size_t i = 0; i < size; ++i) up[i] = static_cast<uint8_t>(row[i] - above[i]);
    for (size_t i = head; i < size; ++i) average[i] = static_cast<uint8_t>(row[i] - (row[i - bpp] + above[i]) / 2);
    for (size_t i = head; i < size; ++i) {
        // The predictor of the three neighbours, without branches.
        const int a = row[i - bpp], b = above[i], c = above[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        paeth_row[i] = static_cast<uint8_t>(row[i] - predicted);
    }
    uint64_t best = cost(row, size);
    int chosen = 0;
    for (int type = 1; type <= 4; ++type) {
        const uint64_t sum = cost(trial + static_cast<size_t>(type - 1) * size, size);
        if (sum < best) {
            best = sum;
            chosen = type;
        }
    }
    target[0] = static_cast<uint8_t>(chosen);
    std::memcpy(target + 1, chosen == 0 ? row : trial + static_cast<size_t>(chosen - 1) * size, size);
}

// Rows [first, first + rows) of the small file, each behind its filter
// byte, into `stored`; `work` holds the unfiltered rows, the filter's trials
// and a row of indices (6 rows and the image's width).
void make_small_rows(const MapImage& image, const SmallForm& form, ColourTable& table, bool adaptive,
                     uint32_t first, uint32_t rows, size_t row_size, uint8_t* work, uint8_t* stored) {
    const size_t bpp = form.indexed ? 1 : 3;
    uint8_t* above = work;
    uint8_t* row = work + row_size;
    uint8_t* trial = work + 2 * row_size;
    uint8_t* indices = work + 6 * row_size;
    if (adaptive && first > 0)
        make_small_row(image, form, table, first - 1, indices, above);
    else
        std::memset(above, 0, row_size);
    for (uint32_t y = first; y < first + rows; ++y, stored += row_size + 1) {
        if (!adaptive) {
            stored[0] = 0;
            make_small_row(image, form, table, y, indices, stored + 1);
            continue;
        }
        make_small_row(image, form, table, y, indices, row);
        filter_row(row, above, row_size, bpp, trial, stored);
        std::swap(above, row);
    }
}

// Bands of rows spread over the image, whose deflate sizes choose the
// filters: many short bands hit more of a map's kinds of ground than a few
// tall ones. The bands tell a tile map, where None wins, from a picture of
// noise, where the filters do; between the two they may pick the wrong one.
// So where the adaptive filters win the bands, both are tried on the whole
// image (on a tile map None then wins as often as not).
constexpr uint32_t trial_bands = 8;
constexpr uint32_t trial_rows = 16;

// The rows of the trial bands, one after another, into `stored`. Returns
// their bytes.
size_t make_trial_rows(const MapImage& image, const SmallForm& form, ColourTable& table, bool adaptive,
                       size_t row_size, uint8_t* work, uint8_t* stored) {
    if (image.height <= trial_bands * trial_rows) {
        make_small_rows(image, form, table, adaptive, 0, image.height, row_size, work, stored);
        return image.height * (row_size + 1);
    }
    for (uint32_t band = 0; band < trial_bands; ++band) {
        const uint32_t first = static_cast<uint32_t>(uint64_t{image.height - trial_rows} * band / (trial_bands - 1));
        make_small_rows(image, form, table, adaptive, first, trial_rows, row_size, work,
                        stored + band * trial_rows * (row_size + 1));
    }
    return trial_bands * trial_rows * (row_size + 1);
}

int write_small_chunks(std::FILE* stream, const MapImage& image, const SmallForm& form, const PageBuffer& idat);

int write_small_png(std::FILE* stream, const MapImage& image, PngScratch& scratch, bool light) {
    const auto exhausted = [] {
        std::printf("error: memory exhaust!\n");
        return -2;
    };
    SmallForm form;
    ColourTable table;
    // A light file's direct colours are looked up once, for the rows too.
    if (light && image.bit_count > 8) {
        if (!scratch.slots.resize(size_t{image.width} * image.height * sizeof(uint16_t))) return exhausted();
        table.pixel_slots = reinterpret_cast<uint16_t*>(scratch.slots.data());
    }
    choose_small_form(image, form, table);
    const size_t row_size = form.indexed ? (size_t{image.width} * static_cast<size_t>(form.depth) + 7) / 8
                                         : size_t{image.width} * 3;
    // Sizes in 64 bits: a 32-bit size_t holds them only for images that fit memory.
    const uint64_t stored_size = uint64_t{image.height} * (row_size + 1);
    const uint64_t work_size = uint64_t{6} * row_size + image.width;
    if (stored_size > SIZE_MAX / 2 || work_size > SIZE_MAX / 2 ||
        !scratch.packed.resize(static_cast<size_t>(work_size)) ||
        !scratch.stored.resize(static_cast<size_t>(stored_size)) || !scratch.idat.resize(0)) {
        return exhausted();
    }
    uint8_t* const work = scratch.packed.data();
    uint8_t* const stored = scratch.stored.data();
    if (light) {
        make_small_rows(image, form, table, false, 0, image.height, row_size, work, stored);
        if (!zlib_compress(stored, scratch.stored.size(), scratch.idat, scratch.deflate, light_deflate))
            return exhausted();
        return write_small_chunks(stream, image, form, scratch.idat);
    }
    // None or adaptive: whichever deflates the trial bands smaller. The bands
    // only weigh the two against each other, which the light search does as
    // well; where they are the whole image, the smaller of the two is the
    // file's, made with the thorough one.
    const DeflateEffort& trial_effort = image.height <= trial_bands * trial_rows ? thorough_deflate : light_deflate;
    const size_t none_bytes = make_trial_rows(image, form, table, false, row_size, work, stored);
    if (!scratch.other_idat.resize(0) ||
        !zlib_compress(stored, none_bytes, scratch.other_idat, scratch.deflate, trial_effort))
        return exhausted();
    const size_t none_size = scratch.other_idat.size();
    const size_t adaptive_bytes = make_trial_rows(image, form, table, true, row_size, work, stored);
    if (!zlib_compress(stored, adaptive_bytes, scratch.idat, scratch.deflate, trial_effort)) return exhausted();
    const size_t adaptive_size = scratch.idat.size();
    const bool adaptive = adaptive_size < none_size;
    if (adaptive_bytes == scratch.stored.size()) {
        if (!adaptive) std::swap(scratch.idat, scratch.other_idat);
        return write_small_chunks(stream, image, form, scratch.idat);
    }
    make_small_rows(image, form, table, adaptive, 0, image.height, row_size, work, stored);
    if (!scratch.idat.resize(0) ||
        !zlib_compress(scratch.stored.data(), scratch.stored.size(), scratch.idat, scratch.deflate))
        return exhausted();
    // Where the adaptive filters won the bands, the whole image with None too.
    if (adaptive) {
        make_small_rows(image, form, table, false, 0, image.height, row_size, work, stored);
        if (!scratch.other_idat.resize(0) ||
            !zlib_compress(scratch.stored.data(), scratch.stored.size(), scratch.other_idat, scratch.deflate))
            return exhausted();
        if (scratch.other_idat.size() < scratch.idat.size()) std::swap(scratch.idat, scratch.other_idat);
    }
    return write_small_chunks(stream, image, form, scratch.idat);
}

// The file of a small form around its deflate data.
int write_small_chunks(std::FILE* stream, const MapImage& image, const SmallForm& form, const PageBuffer& idat) {
    bool written = write_head(stream, image.width, image.height, form.indexed ? form.depth : 8,
                              form.indexed ? png_indexed : png_rgb);
    if (written && form.indexed)
        written = write_chunk(stream, "PLTE", form.palette, static_cast<size_t>(form.entries) * 3);
    for (size_t done = 0; written && done < idat.size();) {
        const size_t length = std::min<size_t>(idat.size() - done, size_t{1} << 30);
        written = write_chunk(stream, "IDAT", idat.data() + done, length);
        done += length;
    }
    return finish_file(stream, written);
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

int write_png(std::FILE* stream, const MapImage& image, PngScratch& scratch, PngCompression compression) {
    const int bit_count = image.bit_count;
    if (!png_size_fits(image.width, image.height, bit_count)) return -1;
    if (compression != PngCompression::fast)
        return write_small_png(stream, image, scratch, compression == PngCompression::light);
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
    row[0] = 0;  // filter type None on every row

    bool written = write_head(stream, image.width, image.height, indexed ? bit_count : 8,
                              indexed ? png_indexed : png_rgb);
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
    return finish_file(stream, written);
}
