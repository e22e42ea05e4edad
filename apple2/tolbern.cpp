// tolbern: renders the 31 maps of the Apple II release from its two DOS 3.3
// disk images into BMP files in the current directory.
#include "tolbern.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "catalogue.h"
#include "composite.h"
#include "dos33.h"
#include "image.h"
#include "map_data.h"
#include "map_output.h"
#include "render.h"
#include "retouch.h"
#include "shapes.h"
#include "tile_sheet.h"

namespace apple2 {

namespace {

const char* const program_name = "tolbern";
const char* const default_player_disk = "U2Master.dsk";
const char* const default_galactic_disk = "U2Galaxy.dsk";
constexpr int max_blur_level = 2;
constexpr int composite_phase = 2;

struct Settings {
    const char* player_disk_path = default_player_disk;
    const char* galactic_disk_path = default_galactic_disk;
    SectorOrder order = SectorOrder::dos;
    int blur_level = 0;
    const char* shape_path = nullptr;
    int use_shape_bitmap = 0;
    int no_npcs = 0;
    int no_mon_files = 0;
    int ignore_diff = 0;
    int time_doors = 0;
    int overwrite = 0;
};

void print_usage() {
    std::printf("usage: %s [options]\n", program_name);
    std::printf("option:\n");
    std::printf("        -d1|--disk1|--player-disk   DISK-IMG\n");
    std::printf("                                specify player master disk\n");
    std::printf("                                read '%s' if not specified\n", default_player_disk);
    std::printf("        -d2|--disk2|--galactic-disk DISK-IMG\n");
    std::printf("                                specify gatactic disk\n");
    std::printf("                                read '%s' if not specified\n", default_galactic_disk);
    std::printf("        --do|--po               specify sector order of disk image\n");
    std::printf("                                    --do    DOS 3.3 order (default)\n");
    std::printf("                                    --po    ProDOS order\n");
    std::printf("        -B|--blur               blur graphics\n");
    std::printf("        -s|--shape SHAPES-BMP   read shape data from specified file\n");
    std::printf("        -n|--no-npcs            draw no NPCs/monsters\n");
    std::printf("           --no-mon-files       not use NPCs/monsters data files\n");
    std::printf("           --ignore-diff        ignore difference of map and mon data\n");
    std::printf("                                use mon data\n");
    std::printf("        -t|--time-doors         draw time doors\n");
    std::printf("           --overwrite          overwrite output files\n");
    std::printf("        -?|--help               print usage\n");
    std::printf("\n");
}

bool is(const char* argument, const char* a, const char* b = nullptr, const char* c = nullptr) {
    return std::strcmp(argument, a) == 0 || (b != nullptr && std::strcmp(argument, b) == 0) ||
           (c != nullptr && std::strcmp(argument, c) == 0);
}

// Returns 0 to go on, or the exit status when the run ends here.
int parse_command_line(int argc, char** argv, Settings& settings) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            std::printf("error: illegal parameter '%s'\n", argument);
            return 1;
        }
        const bool player_disk = is(argument, "-d1", "--disk1", "--player-disk");
        if (player_disk || is(argument, "-d2", "--disk2", "--galactic-disk")) {
            if (i + 1 >= argc) {
                std::printf("error: no disk image filename\n");
                return 1;
            }
            (player_disk ? settings.player_disk_path : settings.galactic_disk_path) = argv[++i];
        } else if (is(argument, "--do")) {
            settings.order = SectorOrder::dos;
        } else if (is(argument, "--po")) {
            settings.order = SectorOrder::prodos;
        } else if (is(argument, "-B", "--blur")) {
            if (settings.blur_level < max_blur_level) ++settings.blur_level;
        } else if (is(argument, "-s", "--shape")) {
            if (i + 1 >= argc) {
                std::printf("error: no shape bitmap filename\n");
                return 1;
            }
            settings.shape_path = argv[++i];
            settings.use_shape_bitmap = 1;
        } else if (is(argument, "-n", "--no-npcs")) {
            settings.no_npcs = 1;
        } else if (is(argument, "--no-mon-files")) {
            settings.no_mon_files = 1;
        } else if (is(argument, "--ignore-diff")) {
            settings.ignore_diff = 1;
        } else if (is(argument, "-t", "--time-doors")) {
            settings.time_doors = 1;
        } else if (is(argument, "--overwrite")) {
            settings.overwrite = 1;
        } else if (is(argument, "-?", "--help")) {
            print_usage();
            return 1;
        } else {
            std::printf("error: unknown option '%s'\n", argument);
            return 1;
        }
    }
    return 0;
}

int run(const Settings& settings) {
    TileSheet sheet;
    if (settings.use_shape_bitmap) {
        if (read_shape_bitmap(settings.shape_path, sheet, 16, 4) != 0) {
            std::printf("error: read shape bitmap '%s'\n", settings.shape_path);
            return 1;
        }
    } else if (read_disk_shapes(settings.player_disk_path, settings.order, sheet) != 0) {
        std::printf("error: read shapes from disk image\n");
        return 1;
    }

    MapImage image;
    if (size_map_image(image, sheet) != 0) return 1;

    std::vector<MapBlock> blocks(map_count);
    const char* const disk_paths[2] = {settings.player_disk_path, settings.galactic_disk_path};
    if (read_map_data(disk_paths, settings.order, map_catalogue, std::span<MapBlock, map_count>(blocks)) != 0) {
        std::printf("error: read image file '%s'\n", settings.galactic_disk_path);
        return 1;
    }

    for (int i = 0; i < map_count; ++i) {
        const MapEntry& entry = map_catalogue[i];
        render_map(image, sheet, entry, blocks[i],
                   RenderOptions{.time_doors = settings.time_doors != 0, .no_npcs = settings.no_npcs != 0,
                                 .no_mon_files = settings.no_mon_files != 0, .ignore_diff = settings.ignore_diff != 0});
        if (!settings.use_shape_bitmap) {
            if (settings.blur_level < max_blur_level) {
                retouch_colors(image, entry.outdoor != 0, settings.blur_level);
            } else if (blur_composite(image, entry.outdoor != 0, composite_phase) != 0) {
                std::printf("error: can't retouch bitmap\n");
                return 1;
            }
        }
        if (write_bitmap_file(entry.bmp_name, image, settings.overwrite) != 0) {
            std::printf("error: write bitmap file '%s'\n", entry.bmp_name);
            return 1;
        }
    }
    return 0;
}

}  // namespace

int tolbern_main(int argc, char** argv) {
    Settings settings;
    if (int status = parse_command_line(argc, argv, settings); status != 0) return status;
    return run(settings);
}

}  // namespace apple2
