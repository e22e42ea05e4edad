#include "options.h"

namespace apple2 {

namespace {

constexpr Option<Settings> own_options[] = {
    {{"-d1", "--disk1", "--player-disk"}, "error: no disk image filename",
     [](Settings& s, const char* path) { s.player_disk_path = path; },
     "        -d1|--disk1|--player-disk   DISK-IMG\n"
     "                                specify player master disk\n"
     "                                read 'U2Master.dsk' if not specified\n"},
    {{"-d2", "--disk2", "--galactic-disk"}, "error: no disk image filename",
     [](Settings& s, const char* path) { s.galactic_disk_path = path; },
     "        -d2|--disk2|--galactic-disk DISK-IMG\n"
     "                                specify gatactic disk\n"
     "                                read 'U2Galaxy.dsk' if not specified\n"},
    {{"--do"}, nullptr, [](Settings& s, const char*) { s.order = SectorOrder::dos; },
     "        --do|--po               specify sector order of disk image\n"
     "                                    --do    DOS 3.3 order (default)\n"
     "                                    --po    ProDOS order\n"},
    {{"--po"}, nullptr, [](Settings& s, const char*) { s.order = SectorOrder::prodos; }, ""},
    {{"-B", "--blur"}, nullptr,
     [](Settings& s, const char*) {
         if (s.blur_level < max_blur_level) ++s.blur_level;
     },
     "        -B|--blur               blur graphics\n"},
    shape_option<Settings>,
    no_npcs_option<Settings>,
};

constexpr auto options = join_options(own_options, monster_file_options<Settings>, closing_options<Settings>,
                                    output_options<Settings>);

}  // namespace

const CommandLine<Settings> command_line{"tolbern", "[options]", options};

}  // namespace apple2
