// A made-up IBM PC release of the game for demos, tests and fuzzing: the 31
// MAP and 31 MON files of the catalogue and the two executables,
// ULTIMAII.EXE (CGA tiles at 0x7C40) and U2EGA.EXE (EGA tiles at 0xA710),
// all drawn from fixed seeds, and the EGA tiles as a 256 x 64 bitmap at 4
// bits, the form ostrune's -s option reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample_variant.h"

namespace pc {

struct SampleFile {
    std::string name;  // as in the game directory
    std::vector<uint8_t> bytes;
};

// The game directory's files: the two executables, then each map's MAP and
// MON file in catalogue order; the sample, or another variant of it.
std::vector<SampleFile> make_sample_files(const sample::Release& release = {});

// The shape bitmap of the release's EGA tiles.
std::vector<uint8_t> make_sample_shape_bitmap(const sample::Release& release = {});

// Writes the files into `directory` (made when missing) and, unless
// `shape_path` is null, the shape bitmap to `shape_path`. Returns 0, or 1
// after a line on standard error.
int write_sample_release(const std::string& directory, const char* shape_path,
                         const sample::Release& release = {});

}  // namespace pc
