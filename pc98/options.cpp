#include "options.h"

namespace pc98 {

namespace {

constexpr Option<Settings> own_options[] = {
    {{"-d", "--disk", "--ultima-disk"}, "error: no disk image filename",
     [](Settings& s, const char* path) { s.disk_path = path; },
     "        -d|--disk|--ultima-disk DISK-IMG\n"
     "                                specify ultima disk\n"
     "                                read 'U2_Ultima.fdi' if not specified\n"},
    shape_option<Settings>,
    {{"-m", "--mask"}, "error: no mask bitmap filename",
     [](Settings& s, const char* path) {
         s.mask_path = path;
         s.use_shape_bitmap = 1;
     },
     "        -m|--mask  MASK-BMP     read mask data from specified file\n"},
    {{"-M", "--no-mask"}, nullptr,
     [](Settings& s, const char*) {
         s.no_mask = 1;
         s.mask_path = nullptr;
     },
     "        -M|--no-mask            not use mask data\n"},
    {{"-N", "--no-shores"}, nullptr, [](Settings& s, const char*) { s.run.render.no_shores = true; },
     "        -N|--no-shores          draw not shores\n"},
    no_npcs_option<Settings>,
};

constexpr auto options = join_options(own_options, closing_options<Settings>, output_options<Settings>);

}  // namespace

const CommandLine<Settings> command_line{"karsvik", "[options]", options};

}  // namespace pc98
