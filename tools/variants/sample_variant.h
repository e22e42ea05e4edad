// The releases the three sample generators draw: the sample itself, and
// seeded releases unlike it, for benchmarks and tests of data that does not
// repeat the way ours does.
//
//   sample  the sample release (fixed seeds)
//   random  every map cell an independent random tile of the sample's tiles
//   noise   tiles of random pixels, every map cell a random tile, and as many
//           people and monsters as the release's tables hold
//   flat    tiles of one colour each, maps of a few large areas of one tile
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace sample {

enum class Variant : uint8_t { sample, random, noise, flat };

inline constexpr const char* variant_names[4] = {"sample", "random", "noise", "flat"};

// What a generator draws: the variant and, for all but the sample, its seed.
struct Release {
    Variant variant = Variant::sample;
    uint64_t seed = 1;
};

// The variant named `name`; false for an unknown name.
inline bool parse_variant(const char* name, Variant& variant) {
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, variant_names[i]) == 0) {
            variant = static_cast<Variant>(i);
            return true;
        }
    return false;
}

// A seed in decimal (or 0x hexadecimal); false unless the whole text is one.
inline bool parse_seed(const char* text, uint64_t& seed) {
    if (*text == '\0' || *text == '-') return false;
    char* end = nullptr;
    seed = std::strtoull(text, &end, 0);
    return *end == '\0';
}

// A seed of its own for each part of a release (a map, a tile file) drawn
// from the release's seed.
inline uint64_t part_seed(const Release& release, uint64_t part) {
    uint64_t z = release.seed * 0x9E3779B97F4A7C15ull + part * 0xD1B54A32D192ED03ull +
                 static_cast<uint64_t>(release.variant) * 0x8CB92BA72F3D8DD7ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Large areas: the nearest of `count` centres (x, y in 0-63) names the area
// of each cell.
inline int nearest_centre(const uint8_t (*centres)[2], int count, int x, int y) {
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const int dx = x - centres[i][0], dy = y - centres[i][1];
        const int distance = dx * dx + dy * dy;
        if (distance < best_distance) best = i, best_distance = distance;
    }
    return best;
}

}  // namespace sample
