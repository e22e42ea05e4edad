// ostrune's command line: the settings of one run and the table they are
// read by.
#pragma once

#include "run/command_line.h"
#include "run/run_loop.h"

namespace pc {

struct Settings {
    const char* data_path = nullptr;   // game directory; none = current directory
    const char* shape_path = nullptr;  // shape bitmap given with -s/--shape
    int use_shape_bitmap = 0;          // 1 = tiles from shape_path, 0 = from an executable
    int cga = 0;                       // 1 = ULTIMAII.EXE (CGA), 0 = U2EGA.EXE (EGA)
    RunSettings run;
};

extern const CommandLine<Settings> command_line;

}  // namespace pc
