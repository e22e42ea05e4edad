#include "options.h"

#include <cstdio>
#include <cstring>

namespace pc {

void print_usage() {
    std::printf("usage: %s [options] [DATA-PATH]\n", "ostrune");
    std::printf("option:\n");
    std::printf("           --cga                read CGA version shapes\n");
    std::printf("           --ega                read EGA version shapes (default)\n");
    std::printf("        -s|--shape SHAPES-BMP   read shape data from specified file\n");
    std::printf("        -n|--no-npcs            draw no NPCs/monsters\n");
    std::printf("           --no-mon-files       not use NPCs/monsters data files\n");
    std::printf("           --ignore-diff        ignore difference of map and mon data\n");
    std::printf("                                use mon data\n");
    std::printf("        -t|--time-doors         draw time doors\n");
    std::printf("           --overwrite          overwrite output files\n");
    std::printf("        -?|--help               print usage\n");
    std::printf("\n");
    std::printf("read map data from current directory if not specified\n");
}

namespace {

bool is_option(const char* argument, const char* short_form, const char* long_form) {
    return (short_form != nullptr && std::strcmp(argument, short_form) == 0) || std::strcmp(argument, long_form) == 0;
}

// The flag options; each sets one setting to 1.
struct FlagOption {
    const char* short_form;
    const char* long_form;
    int Settings::*flag;
};

constexpr FlagOption flag_options[] = {
    {"-n", "--no-npcs", &Settings::no_npcs},
    {nullptr, "--no-mon-files", &Settings::no_mon_files},
    {nullptr, "--ignore-diff", &Settings::ignore_diff},
    {"-t", "--time-doors", &Settings::time_doors},
    {nullptr, "--overwrite", &Settings::overwrite},
};

}  // namespace

int read_command_line(int argc, const char* const* argv, Settings& settings) {
    settings = Settings{};
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            if (settings.data_path != nullptr) {
                std::printf("error: illegal parameter '%s'\n", argument);
                return -1;
            }
            settings.data_path = argument;
            continue;
        }
        if (is_option(argument, "-?", "--help")) {
            print_usage();
            return -1;
        }
        if (is_option(argument, nullptr, "--cga")) {
            settings.use_shape_bitmap = 0;
            settings.cga = 1;
            continue;
        }
        if (is_option(argument, nullptr, "--ega")) {
            settings.use_shape_bitmap = 0;
            settings.cga = 0;
            continue;
        }
        if (is_option(argument, "-s", "--shape")) {
            if (i + 1 >= argc) {
                std::printf("error: no shape bitmap filename\n");
                return -1;
            }
            settings.shape_path = argv[++i];
            settings.use_shape_bitmap = 1;
            continue;
        }
        bool known = false;
        for (const FlagOption& option : flag_options) {
            if (is_option(argument, option.short_form, option.long_form)) {
                settings.*option.flag = 1;
                known = true;
                break;
            }
        }
        if (!known) {
            std::printf("error: unknown option '%s'\n", argument);
            return -1;
        }
    }
    return 0;
}

}  // namespace pc
