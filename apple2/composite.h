// Composite colour: a rendered hi-res map as a colour television shows the
// Apple II's video signal, as a 24-bit image.
//
// For every pixel a brightness, a hue angle and a saturation are found from
// the lit dots around it and turned from YIQ into red, green and blue. Each
// pixel's colour depends only on two 4-bit phase patterns, on how many of its
// neighbours share its hue and on whether it is lit itself, so the colours
// are computed once into a table and looked up.
#pragma once

#include <cstdint>

#include "image.h"

namespace apple2 {

constexpr double composite_no_hue = -99.9;

// Hue angle in degrees of a 4-bit phase pattern, or composite_no_hue.
double pattern_hue(unsigned pattern);

// Mean of the hues of two patterns, taking the shorter way round the circle.
double mix_hue(unsigned pattern_a, unsigned pattern_b);

// The colour of one pixel: `luma` from its patterns, its `hue` in degrees and
// `saturation`, `dark` when the pixel itself is not lit. Stores blue, green,
// red at `out`.
void composite_color(double luma, double hue, double saturation, bool dark, uint8_t* out);

// Replaces the image's one-byte dot states (the first width x height bytes of
// its pixels; even lines read, shift markers resolved in place) by 24-bit
// pixels, blue, green, red, each odd line a copy of the line above; then
// bit_count 24, data_size width x height x 3 and no palette. `join_ends`
// joins each line's ends; `phase` shifts the colour phases (2 for the game).
// Returns 0, or -1 after "ERROR: memory exhausted!" with the image unchanged.
int blur_composite(MapImage& image, int join_ends, int phase);
// The same colours for an image bound for a bitmap file (its
// want_stored_rows set), made line pair by line pair from the tiles the
// renderer chose (tile_grid, drawn from `sheet`, which must outlive the
// writing) while the file is written (make_pair_row set; the same
// bit_count, data_size and palette); the pixels are not read. False, with
// nothing done or printed, for other images or when memory runs out.
bool composite_while_written(MapImage& image, const TileSheet& sheet, int join_ends, int phase);

}  // namespace apple2
