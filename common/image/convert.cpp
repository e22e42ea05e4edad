// Conversion of unpacked pixels between bit counts and palettes by nearest colour.
#include <cstring>
#include <cstdio>
#include <new>
#include <vector>

#include "image/convert.h"

// Squared distance over blue, green and red, the fourth palette byte ignored. The test is strict,
// so among equally near entries the lowest index wins, and an exact match ends the search at once.
// With a count of 0 the palette is not read and the result is 0.
int32_t find_nearest_color(int red, int green, int blue, const uint8_t* palette, int count) {
    int32_t best_distance = 0x30000;  // above 3 * 255^2, so entry 0 always becomes a candidate
    int32_t best_index = 0;
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = palette + 4 * i;
        const int db = entry[0] - blue, dg = entry[1] - green, dr = entry[2] - red;
        const int32_t distance = db * db + dg * dg + dr * dr;
        if (distance == 0) return i;
        if (distance < best_distance) {
            best_distance = distance;
            best_index = i;
        }
    }
    return best_index;
}

namespace {

// Index 0 is black and index 1 white, in the same 4-byte layout as a caller's palette.
constexpr uint8_t black_and_white[8] = {0, 0, 0, 0, 255, 255, 255, 0};

// What the conversion needs to know of one end, source or target. The palette is borrowed, and
// `entries` and `palette` stay 0 and null for direct colour.
struct Side {
    bool indexed = false;
    int entries = 0;
    const uint8_t* palette = nullptr;
    int bytes = 0;  // bytes a pixel
};

// False for an unsupported bit count or a missing 4- or 8-bit palette.
bool classify(int bit_count, const uint8_t* palette, Side& side) {
    switch (bit_count) {
        case 1:
            // Only 1 bit has a palette to fall back on; 4 and 8 bits without one are refused
            // below.
            side = {true, 2, palette != nullptr ? palette : black_and_white, 1};
            return true;
        case 4:
        case 8:
            side = {true, bit_count == 4 ? 16 : 256, palette, 1};
            return palette != nullptr;
        case 16: case 24: case 32:
            side = {false, 0, nullptr, bit_count / 8};
            return true;
        default:
            return false;
    }
}

// Spreads a 5-bit level over 0 to 255 by repeating its top bits at the bottom: 31 gives 248 | 7 =
// 255, 16 gives 128 | 4 = 132, and 0 stays 0. A shift alone would stop at 248.
int widen(int c) { return (c << 3) | (c >> 2); }

// Blue, green, red of one direct-colour pixel.
void read_direct(const uint8_t* p, int bytes, int& blue, int& green, int& red) {
    if (bytes == 2) {
        // Low byte first, five bits a colour with blue lowest; the top bit is ignored.
        const int v = p[0] | p[1] << 8;
        blue = widen(v & 31);
        green = widen((v >> 5) & 31);
        red = widen((v >> 10) & 31);
    } else {
        blue = p[0];
        green = p[1];
        red = p[2];
    }
}

void write_direct(uint8_t* p, int bytes, int blue, int green, int red) {
    if (bytes == 2) {
        // Drops the low three bits of each colour, which undoes widen() exactly: level 16 widens
        // to 132, and 132 >> 3 is 16 again.
        const int v = ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        return;
    }
    p[0] = static_cast<uint8_t>(blue);
    p[1] = static_cast<uint8_t>(green);
    p[2] = static_cast<uint8_t>(red);
    if (bytes == 4) p[3] = 0;
}

// Grows a caller's place to at least `size` bytes.
bool make_room(PageBuffer& place, size_t size) { return place.size() >= size || place.resize(size); }

// A size beyond what a vector can hold fails here; memory that runs out
// while it grows ends the program where exceptions are off.
bool make_room(std::vector<uint8_t>& place, size_t size) {
    if (place.size() >= size) return true;
    if (size > place.max_size()) return false;
    place.resize(size);
    return true;
}

// Shared body of both overloads. The place is grown and cleared before the source is read, so the
// source pixels must not lie in it. It is never shrunk: after success only the first `target_size`
// bytes are the picture.
template <class Buffer>
int convert_into(uint32_t width, uint32_t height, int source_bit_count, const uint8_t* source_palette,
                 const uint8_t* source_pixels, int target_bit_count, const uint8_t* target_palette,
                 Buffer* target_place) {
    if (source_pixels == nullptr || target_place == nullptr) return -1;
    const size_t count = static_cast<size_t>(width) * height;
    // Whole bytes a pixel: 1, 4 and 8 bits round up to 1, while 16, 24 and 32 give 2, 3 and 4.
    const size_t target_size = count * static_cast<size_t>((target_bit_count + 7) / 8);
    if (!make_room(*target_place, target_size)) {
        std::printf("error: memory exhaust!\n");
        return -2;
    }
    std::memset(target_place->data(), 0, target_size);

    Side source, target;
    // The formats are checked after the clearing, so a failure here leaves zeros in the place.
    if (!classify(source_bit_count, source_palette, source) || !classify(target_bit_count, target_palette, target))
        return -1;

    const uint8_t* in = source_pixels;
    uint8_t* out = target_place->data();
    if (source.indexed && target.indexed) {
        // One search for each source entry instead of one for each pixel. The table covers every
        // byte value, so an index past a short source palette stays inside it and becomes target
        // index 0.
        uint8_t table[256] = {};
        for (int i = 0; i < source.entries; ++i) {
            const uint8_t* e = source.palette + 4 * i;
            table[i] = static_cast<uint8_t>(find_nearest_color(e[2], e[1], e[0], target.palette, target.entries));
        }
        for (size_t i = 0; i < count; ++i) out[i] = table[in[i]];
    } else if (source.indexed) {
        for (size_t i = 0; i < count; ++i, out += target.bytes) {
            // Indices beyond a short palette would read past it; they count as entry 0.
            const int index = in[i] < source.entries ? in[i] : 0;
            const uint8_t* e = source.palette + 4 * index;
            write_direct(out, target.bytes, e[0], e[1], e[2]);
        }
    } else if (target.indexed) {
        // Each pixel needs its own search here, up to 256 distances for an 8-bit target, which
        // makes this the slowest path.
        for (size_t i = 0; i < count; ++i, in += source.bytes) {
            int blue, green, red;
            read_direct(in, source.bytes, blue, green, red);
            out[i] = static_cast<uint8_t>(find_nearest_color(red, green, blue, target.palette, target.entries));
        }
    } else if (source.bytes == target.bytes) {
        // Equal sizes are copied byte for byte, so the top bit of 16-bit pixels and the fourth
        // byte of 32-bit ones survive; the loop below would clear them.
        std::memcpy(out, in, count * static_cast<size_t>(source.bytes));
    } else {
        // Going down to 16 bits loses precision: a blue of 200 is stored as 25 and reads back as
        // 206.
        for (size_t i = 0; i < count; ++i, in += source.bytes, out += target.bytes) {
            int blue, green, red;
            read_direct(in, source.bytes, blue, green, red);
            write_direct(out, target.bytes, blue, green, red);
        }
    }
    return 0;
}

}  // namespace

int convert_bit_count(uint32_t width, uint32_t height, int source_bit_count, const uint8_t* source_palette,
                      const uint8_t* source_pixels, int target_bit_count, const uint8_t* target_palette,
                      std::vector<uint8_t>* target_place) {
    return convert_into(width, height, source_bit_count, source_palette, source_pixels, target_bit_count,
                        target_palette, target_place);
}

// Here a failed resize comes back as -2, so running out of memory is reported to the caller.
int convert_bit_count(uint32_t width, uint32_t height, int source_bit_count, const uint8_t* source_palette,
                      const uint8_t* source_pixels, int target_bit_count, const uint8_t* target_palette,
                      PageBuffer* target_place) {
    return convert_into(width, height, source_bit_count, source_palette, source_pixels, target_bit_count,
                        target_palette, target_place);
}
