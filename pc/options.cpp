#include "options.h"

namespace pc {

namespace {

constexpr Option<Settings> own_options[] = {
    {{"--cga"}, nullptr,
     [](Settings& s, const char*) {
         s.use_shape_bitmap = 0;
         s.cga = 1;
     },
     "           --cga                read CGA version shapes\n"},
    {{"--ega"}, nullptr,
     [](Settings& s, const char*) {
         s.use_shape_bitmap = 0;
         s.cga = 0;
     },
     "           --ega                read EGA version shapes (default)\n"},
    shape_option<Settings>,
    no_npcs_option<Settings>,
};

constexpr auto options = join_options(own_options, monster_file_options<Settings>, closing_options<Settings>,
                                    output_options<Settings>);

}  // namespace

const CommandLine<Settings> command_line{
    "ostrune", "[options] [DATA-PATH]", options, [](Settings& s, const char* path) { s.data_path = path; },
    "\nread map data from current directory if not specified\n"};

}  // namespace pc
