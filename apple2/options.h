// tolbern's command line: the settings of one run and the table they are
// read by.
#pragma once

#include "dos33.h"
#include "run/command_line.h"
#include "run/run_loop.h"

namespace apple2 {

constexpr const char* default_player_disk = "U2Master.dsk";
constexpr const char* default_galactic_disk = "U2Galaxy.dsk";
constexpr int max_blur_level = 2;

struct Settings {
    const char* player_disk_path = default_player_disk;
    const char* galactic_disk_path = default_galactic_disk;
    SectorOrder order = SectorOrder::dos;
    int blur_level = 0;  // 0 sharp, 1 soft, 2 composite colour
    const char* shape_path = nullptr;
    int use_shape_bitmap = 0;
    RunSettings run;
};

extern const CommandLine<Settings> command_line;

}  // namespace apple2
