// A made-up PC-98 release of the game for demos, tests and fuzzing: an FDI
// floppy image (4096-byte header, then a 1,261,568-byte FAT12 disk of 77
// cylinders, 2 heads, 8 sectors of 1024 bytes) holding MAP.DAT, HEAP.DAT
// and the three U2TILE files, all drawn from a fixed seed.
#pragma once

#include <cstdint>
#include <vector>

#include "sample_variant.h"

namespace pc98 {

// The FDI header before the disk's sectors.
constexpr int sample_header_bytes = 4096;

// The whole image file, header included: the sample, or another variant
// of it.
std::vector<uint8_t> make_sample_image(const sample::Release& release = {});

// Writes the image to `path`. Returns 0, or 1 after an error line on
// standard output.
int write_sample_release(const char* path, const sample::Release& release = {});

}  // namespace pc98
