// karsvik's command line: the settings of one run and the table they are
// read by.
#pragma once

#include "run/command_line.h"
#include "run/run_loop.h"

namespace pc98 {

constexpr const char* default_disk_path = "U2_Ultima.fdi";

struct Settings {
    const char* disk_path = default_disk_path;
    const char* shape_path = nullptr;
    const char* mask_path = nullptr;
    int use_shape_bitmap = 0;  // 1 after -s or -m: tiles from bitmaps, not from the disk
    int no_mask = 0;           // no mask sheet; implies no shores
    RunSettings run;
};

extern const CommandLine<Settings> command_line;

}  // namespace pc98
