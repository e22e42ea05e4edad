// The decoders that are not ours, which the tests hold our files against:
// ImageMagick and Pillow. A test whose decoder is missing skips and says so.
#pragma once

#include <string>
#include <vector>

#include "test_files.h"

namespace e2e {

// ImageMagick's convert (its name in PATH), or "" when it is not installed.
std::string magick();

// Runs convert with `arguments` in the current folder; true when it
// succeeded.
bool run_magick(const std::vector<std::string>& arguments);

// ImageMagick's decoding of `image`: red, green, blue a pixel, top row
// first, by way of a file in `dir`. False when convert failed.
bool magick_rgb(const std::string& image, const TempDir& dir, Bytes& rgb);

// A Python that has Pillow, or "" (the first python3 in PATH may lack it).
std::string pillow_python();

// Pillow's decoding of each image (red, green, blue a pixel) into the file
// of the same name with ".pillow" added, all in one process.
bool pillow_rgb(const std::vector<std::string>& images);

}  // namespace e2e
