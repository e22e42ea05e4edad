// karsvik's command line and main flow: all 31 maps of the PC-98 release
// from one FDI floppy image (or from the user's shape and mask bitmaps) into
// bitmap files in the current directory.
#pragma once

namespace pc98 {

constexpr const char* default_disk_path = "U2_Ultima.fdi";

struct KarsvikSettings {
    const char* disk_path = default_disk_path;
    const char* shape_path = nullptr;
    const char* mask_path = nullptr;
    int use_shape_bitmap = 0;
    int no_mask = 0;
    int no_shores = 0;
    int no_npcs = 0;
    int time_doors = 0;
    int overwrite = 0;
};

void print_usage();
// 0 when the run goes on; 1 when it ends here with exit status 1 (usage
// printed or the error reported).
int parse_command_line(int argc, char** argv, KarsvikSettings& settings);
// Renders and writes the maps; the exit status, 0 only after all 31 files.
int run_karsvik(const KarsvikSettings& settings);
int karsvik_main(int argc, char** argv);

}  // namespace pc98
