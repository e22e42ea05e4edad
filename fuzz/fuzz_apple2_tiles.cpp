// The Apple II graphics: the hi-res tile decoder, and both colour steps
// (retouch_colors sharp and soft, blur_composite) on small images of any
// width and height, with or without joined line ends, and on the decoded
// sheet itself.
//
// Input: one byte of options (bit 0 joined ends, bit 1 soft, bits 2-3 the
// composite phase), the width (0-255) and height (0-31) of a small image,
// its width x height dot states, then the 2,048 shape bytes (padded with
// zeros).
#include <cstring>
#include <vector>

#include "composite.h"
#include "fuzz_support.h"
#include "retouch.h"
#include "shapes.h"

using namespace apple2;

namespace {

MapImage dot_image(uint32_t width, uint32_t height, const uint8_t* dots) {
    MapImage image;
    image.width = width;
    image.height = height;
    image.bit_count = 8;
    image.data_size = width * height;
    image.pixels.assign(dots, dots + static_cast<size_t>(width) * height);
    return image;
}

void colour_both_ways(uint32_t width, uint32_t height, const uint8_t* dots, int wrap, int soft, int phase) {
    MapImage retouched = dot_image(width, height, dots);
    retouch_colors(retouched, wrap, soft);
    MapImage composite = dot_image(width, height, dots);
    if (blur_composite(composite, wrap, phase) == 0 &&
        composite.pixels.size() < static_cast<size_t>(composite.width) * composite.height * 3)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t options = data[0];
    const int wrap = options & 1;
    const int soft = (options >> 1) & 1;
    const int phase = (options >> 2) & 3;
    const uint32_t width = data[1];
    const uint32_t height = data[2] % 32;
    const size_t pixel_count = static_cast<size_t>(width) * height;
    const std::vector<uint8_t> dots = input_block(data, size, 3, pixel_count);
    colour_both_ways(width, height, dots.data(), wrap, soft, phase);

    const std::vector<uint8_t> shapes = input_block(data, size, 3 + pixel_count, hires_shape_size);
    std::vector<uint8_t> sheet(static_cast<size_t>(hires_sheet_width) * hires_sheet_height, 0);
    decode_hires_tiles(sheet.data(), shapes.data());
    colour_both_ways(hires_sheet_width, hires_sheet_height, sheet.data(), wrap, soft, phase);
    return 0;
}
