// The deflate encoder: every input must come back from zlib's inflate as
// it went in, after what the output buffer held before, and no larger than
// stored blocks would make it. One scratch record serves every input, as a
// run's does.
//
// Input: an option byte, then the bytes to compress or a program that
// builds them.
//   option bit 0: the light setting (the thumbnails'), else the thorough one
//   option bit 1: the rest of the input is compressed as it is
//   option bit 2: the output buffer already holds a few bytes
//   option bits 4-7, N: the bytes built stop at 512 KB >> N (2 KB from 8 on)
// A program is a list of steps, each a step byte S (its top two bits the
// kind, its low six A) and the bytes it names; H and L make a 16-bit number.
//   kind 0, A:         A + 1 bytes of input follow, taken as they are
//   kind 1, A, V H L:  byte V, (H << 8 | L) + 1 times
//   kind 2, A, [H L] H L: a repeat, (H << 8 | L) + 1 bytes long, of the
//                      bytes a distance back: the distance is distances[A],
//                      or for A past that list (H << 8 | L) + 1 read first;
//                      a distance past the start is cut to it
//   kind 3, A, V H L:  noise, (H << 8 | L) + 1 bytes, from seed V, each
//                      byte masked by masks[A & 7]
// Noise over 64 K reaches the writer's stored blocks past 65,535 bytes and
// its flush every 65,536 symbols; the repeats reach matches at the window's
// edge and past it, and the runs matches that go on for hundreds of KB. Most
// random option bytes build a few KB: a large input costs a thorough
// compression of hundreds of KB under the sanitizers.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "fuzz_support.h"
#include "png/deflate.h"

namespace {

constexpr size_t most_built = size_t{512} << 10;
constexpr size_t distances[] = {1,    2,    3,    4,    7,    16,    17,    64,    255,   256,   258,   259,
                                1024, 2048, 4096, 8192, 16384, 32766, 32767, 32768, 32769, 32770, 65535, 65536};
constexpr uint8_t masks[8] = {0xFF, 0xFF, 0x7F, 0x3F, 0x0F, 0x07, 0x03, 0x01};
constexpr size_t prefix = 5;  // bytes the output holds first with option bit 2

DeflateScratch scratch;  // kept from input to input, as a run keeps it
PageBuffer stream;
std::vector<uint8_t> built;
std::vector<uint8_t> back;

// Runs the program from `p` to `end` into `built`, up to `largest` bytes.
void build_input(const uint8_t* p, const uint8_t* end, size_t largest) {
    built.clear();
    const auto number = [&](size_t& value) {
        if (end - p < 2) return false;
        value = (size_t{p[0]} << 8 | p[1]) + 1;
        p += 2;
        return true;
    };
    while (p < end && built.size() < largest) {
        const unsigned kind = *p >> 6, a = *p & 63u;
        ++p;
        const size_t room = largest - built.size();
        if (kind == 0) {
            const size_t n = std::min({size_t{a} + 1, static_cast<size_t>(end - p), room});
            built.insert(built.end(), p, p + n);
            p += n;
            continue;
        }
        size_t distance = 0, length = 0;
        uint8_t value = 0;
        if (kind == 2) {
            if (a < std::size(distances)) {
                distance = distances[a];
            } else if (!number(distance)) {
                break;
            }
        } else {
            if (p == end) break;
            value = *p++;
        }
        if (!number(length)) break;
        length = std::min(length, room);
        const size_t at = built.size();
        if (kind == 2) {
            distance = std::min(distance, at);
            if (distance == 0) continue;
        }
        built.resize(at + length, value);
        uint8_t* const out = built.data() + at;
        if (kind == 2) {
            // Byte by byte: a repeat longer than its distance goes over itself.
            const uint8_t* const from = out - distance;
            for (size_t i = 0; i < length; ++i) out[i] = from[i];
        } else if (kind == 3) {
            uint32_t state = 0x9E3779B9u ^ value ^ static_cast<uint32_t>(at) << 8;
            for (size_t i = 0; i < length; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                out[i] = static_cast<uint8_t>(state >> 24) & masks[a & 7];
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t options = data[0];
    const DeflateEffort& effort = (options & 1) != 0 ? light_deflate : thorough_deflate;
    const uint8_t* input = data + 1;
    size_t length = size - 1;
    if ((options & 2) == 0) {
        build_input(data + 1, data + size, most_built >> std::min(options >> 4, 8));
        input = built.data();
        length = built.size();
    }
    const size_t before = (options & 4) != 0 ? prefix : 0;
    if (!stream.assign(before, 0xA5) || !zlib_compress(input, length, stream, scratch, effort)) __builtin_trap();
    for (size_t i = 0; i < before; ++i)
        if (stream[i] != 0xA5) __builtin_trap();
    // Stored blocks cost 5 bytes each and one for each 65,535 bytes past
    // that; a block holds at least 1,024 symbols unless it ends the input.
    const size_t written = stream.size() - before;
    if (written > length + length / 200 + 20) __builtin_trap();
    back.resize(length + 1);
    uLongf inflated = back.size();
    if (uncompress(back.data(), &inflated, stream.data() + before, written) != Z_OK || inflated != length ||
        (length > 0 && std::memcmp(back.data(), input, length) != 0)) {
        __builtin_trap();
    }
    return 0;
}
