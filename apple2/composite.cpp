#include "composite.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "hires_line.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr int max_run = 6;                      // equal-hue neighbours counted on each side
constexpr int saturation_levels = 2 * max_run + 1;

constexpr double pattern_hues[16] = {composite_no_hue, 45,  315, 0,   225, composite_no_hue, 270, 315,
                                     135,              90,  composite_no_hue, 45,  180, 135, 225, composite_no_hue};

double pattern_brightness(unsigned pattern) { return std::popcount(pattern & 15u) / 4.0; }

// Hues are multiples of 22.5 degrees; as whole half-degrees they compare
// exactly as the doubles do. A pixel without hue reads as -1 before the
// saturation pass reaches it and as 0 after.
constexpr int16_t no_hue_code = -1;

struct CompositeTables {
    // (a << 4 | b) by ((x + phase + 2) mod 4) << 5 | 5-bit neighbourhood
    std::array<uint8_t, 128> patterns;
    // hue of each pattern pair in half-degrees, or no_hue_code
    std::array<int16_t, 256> hue_codes;
    // blue, green, red by pattern pair, equal-hue neighbours 0-12, dark
    std::array<uint8_t, 256 * saturation_levels * 2 * 3> colors;
};

CompositeTables make_tables() {
    CompositeTables tables{};
    for (unsigned q = 0; q < 4; ++q) {
        for (unsigned window = 0; window < 32; ++window) {
            unsigned a = 0;
            unsigned b = 0;
            for (int k = -2; k <= 2; ++k) {
                if (((window >> (k + 2)) & 1) == 0) continue;
                unsigned bit = 1u << ((q + 4 + k) & 3);
                if (k <= 1) a |= bit;
                if (k >= -1) b |= bit;
            }
            tables.patterns[(q << 5) | window] = static_cast<uint8_t>((a << 4) | b);
        }
    }
    for (unsigned a = 0; a < 16; ++a) {
        for (unsigned b = 0; b < 16; ++b) {
            const unsigned pair = (a << 4) | b;
            const double luma = (pattern_brightness(a) + pattern_brightness(b)) / 2;
            const double hue = mix_hue(a, b);
            tables.hue_codes[pair] = hue < -1 ? no_hue_code : static_cast<int16_t>(hue * 2);
            for (int count = 0; count < saturation_levels; ++count) {
                for (int dark = 0; dark < 2; ++dark) {
                    uint8_t* out = &tables.colors[((pair * saturation_levels + count) * 2 + dark) * 3];
                    if (hue < -1) {
                        composite_color(luma, 0, 0, dark != 0, out);
                    } else {
                        composite_color(luma, hue, (count + 6) / 18.0, dark != 0, out);
                    }
                }
            }
        }
    }
    return tables;
}

const CompositeTables& composite_tables() {
    static const CompositeTables tables = make_tables();
    return tables;
}

uint8_t clamp_channel(double value) {
    int channel = static_cast<int>(value);  // toward zero
    return static_cast<uint8_t>(std::clamp(channel, 0, 255));
}

}  // namespace

double pattern_hue(unsigned pattern) { return pattern_hues[pattern & 15u]; }

double mix_hue(unsigned pattern_a, unsigned pattern_b) {
    const double h1 = pattern_hue(pattern_a);
    const double h2 = pattern_hue(pattern_b);
    if (h1 < -1) return h2;
    if (h2 < -1) return h1;
    double m = (h1 + h2) / 2;
    if (h1 - h2 < -180 || h1 - h2 > 180) m += 180;
    while (m >= 360) m -= 360;
    return m;
}

void composite_color(double luma, double hue, double saturation, bool dark, uint8_t* out) {
    if (luma == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    double l = luma;
    if (dark) l = l * saturation;
    const double s = saturation * 0.7;
    double h = hue + 10;
    if (h > 360) h -= 360;
    const double radians = h * pi / 180;
    const double i = std::sin(radians) * s * 0.595716;
    const double q = std::cos(radians) * s * 0.522591;
    out[2] = clamp_channel((l + 0.9563 * i + 0.621 * q) * 255);
    out[1] = clamp_channel((l - 0.2721 * i - 0.6474 * q) * 255);
    out[0] = clamp_channel((l - 1.107 * i + 1.7046 * q) * 255);
}

int blur_composite(MapImage& image, int join_ends, int phase) {
    const uint32_t width = image.width;
    const uint32_t height = image.height;
    if (join_ends && width < 10) {
        std::printf("WARNING: too narrow width ... set join_ends to 0\n");
        join_ends = 0;
    }
    const bool wrap = join_ends != 0;
    const size_t line_bytes = static_cast<size_t>(width) * 3;

    std::vector<uint8_t> output;
    std::vector<uint8_t> lit;
    std::vector<uint8_t> windows;
    std::vector<uint8_t> pairs;
    // Hues as the saturation pass sees them on its left (positions already
    // passed, no hue reads 0) and on its right (not yet reached, no hue reads
    // -1), each with max_run entries of margin, and the lengths of the runs
    // of equal entries ending (left) or starting (right) at each place.
    std::vector<int16_t> left_hues;
    std::vector<int16_t> right_hues;
    std::vector<uint8_t> left_runs;
    std::vector<uint8_t> right_runs;
    try {
        output.resize(line_bytes * height);
        lit.reserve(width + 4);
        windows.reserve(width);
        pairs.resize(width);
        left_hues.resize(width + max_run);
        right_hues.resize(width + max_run);
        left_runs.resize(width + max_run);
        right_runs.resize(width + max_run);
    } catch (const std::bad_alloc&) {
        std::printf("ERROR: memory exhausted!\n");
        return -1;
    }
    const CompositeTables& tables = composite_tables();
    const unsigned phase_shift = static_cast<unsigned>(phase + 2) & 3u;

    for (uint32_t y = 0; y < height; y += 2) {
        uint8_t* source = image.pixels.data() + static_cast<size_t>(y) * width;
        resolve_shift_markers(source, width, wrap);
        build_windows(source, width, wrap, lit, windows);

        // left_hues[max_run + x] is position x; right_hues[x] likewise.
        int16_t* left = left_hues.data() + max_run;
        int16_t* right = right_hues.data();
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t pair = tables.patterns[(((x + phase_shift) & 3u) << 5) | windows[x]];
            pairs[x] = pair;
            const int16_t code = tables.hue_codes[pair];
            right[x] = code;
            left[x] = code == no_hue_code ? 0 : code;
        }
        for (int k = 1; k <= max_run; ++k) {
            // Beyond the ends: the margin (hue 0), or with joined ends the
            // other end of the line, which on the left has not been reached
            // yet and on the right has already been passed.
            const int64_t w = width;
            left[-k] = wrap ? right[(w - k % w) % w] : 0;
            right[width + k - 1] = wrap ? left[(k - 1) % w] : 0;
        }
        const int span = static_cast<int>(width) + max_run;
        left_runs[0] = 1;
        for (int i = 1; i < span; ++i) {
            left_runs[i] = left_hues[i] == left_hues[i - 1]
                               ? static_cast<uint8_t>(std::min(left_runs[i - 1] + 1, max_run))
                               : 1;
        }
        right_runs[span - 1] = 1;
        for (int i = span - 2; i >= 0; --i) {
            right_runs[i] = right_hues[i] == right_hues[i + 1]
                                ? static_cast<uint8_t>(std::min(right_runs[i + 1] + 1, max_run))
                                : 1;
        }

        uint8_t* out = output.data() + static_cast<size_t>(y) * line_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            const int16_t code = right[x];
            int count = 0;
            if (code != no_hue_code) {
                const size_t l = max_run + x - 1;  // left neighbour in left_hues
                if (left_hues[l] == code) count += left_runs[l];
                if (right_hues[x + 1] == code) count += right_runs[x + 1];
            }
            const uint8_t* color =
                &tables.colors[((pairs[x] * saturation_levels + count) * 2 + (source[x] == 0 ? 1 : 0)) * 3];
            out[3 * x] = color[0];
            out[3 * x + 1] = color[1];
            out[3 * x + 2] = color[2];
        }
        if (y + 1 < height) std::memcpy(out + line_bytes, out, line_bytes);
    }

    image.pixels.swap(output);
    image.data_size = static_cast<uint32_t>(line_bytes * height);
    image.bit_count = 24;
    image.palette = nullptr;
    return 0;
}
