// ostrune's command line: the settings of one run and how they are read.
#pragma once

namespace pc {

struct Settings {
    const char* data_path = nullptr;   // game directory; none = current directory
    const char* shape_path = nullptr;  // shape bitmap given with -s/--shape
    int use_shape_bitmap = 0;          // 1 = tiles from shape_path, 0 = from an executable
    int cga = 0;                       // 1 = ULTIMAII.EXE (CGA), 0 = U2EGA.EXE (EGA)
    int no_npcs = 0;
    int no_mon_files = 0;
    int ignore_diff = 0;
    int time_doors = 0;
    int overwrite = 0;
};

void print_usage();

// Reads argv[1..argc-1] into `settings`. Returns 0 when the run goes on, -1
// after the usage text or an error message (the exit status is then 1).
// Nothing is opened here.
int read_command_line(int argc, const char* const* argv, Settings& settings);

}  // namespace pc
