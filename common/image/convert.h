// Unpacked pixels (as image/bitmap.h exchanges them) from one bit count and
// palette to another, by nearest colour.
//
// Results: 0 success, -1 failure, -2 out of memory, -3 missing pixel place.
#pragma once

#include <cstdint>
#include <vector>

#include "base/fresh_memory.h"

// The palette entry (4-byte entries: blue, green, red, fourth byte) nearest
// to the colour.
int32_t find_nearest_color(int red, int green, int blue, const uint8_t* palette, int count);
int convert_bit_count(uint32_t width, uint32_t height, int source_bit_count, const uint8_t* source_palette,
                      const uint8_t* source_pixels, int target_bit_count, const uint8_t* target_palette,
                      std::vector<uint8_t>* target_place);
int convert_bit_count(uint32_t width, uint32_t height, int source_bit_count, const uint8_t* source_palette,
                      const uint8_t* source_pixels, int target_bit_count, const uint8_t* target_palette,
                      PageBuffer* target_place);
