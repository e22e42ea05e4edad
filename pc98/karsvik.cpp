#include "karsvik.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "catalogue.h"
#include "disk_map.h"
#include "disk_render.h"
#include "disk_tiles.h"
#include "image.h"
#include "map_output.h"
#include "tile_sheet.h"

namespace pc98 {

namespace {

constexpr int shape_tiles_across = 16;
constexpr int shape_tiles_down = 10;

bool is_word(const char* word, const char* a, const char* b = nullptr, const char* c = nullptr) {
    return std::strcmp(word, a) == 0 || (b && std::strcmp(word, b) == 0) || (c && std::strcmp(word, c) == 0);
}

int read_tiles(const KarsvikSettings& settings, TileSheet& shape, TileSheet& mask) {
    if (settings.use_shape_bitmap) {
        if (settings.shape_path == nullptr) {
            std::printf("error: shape bitmap is not specified\n");
            return -1;
        }
        if (read_shape_bitmap(settings.shape_path, shape, shape_tiles_across, shape_tiles_down) != 0) {
            std::printf("error: read shape bitmap '%s'\n", settings.shape_path);
            return -1;
        }
        if (settings.mask_path != nullptr &&
            read_mask_bitmap(settings.mask_path, mask, shape.tile_width, shape.tile_height, shape_tiles_across,
                             shape_tiles_down) != 0) {
            std::printf("error: read mask bitmap '%s'\n", settings.mask_path);
            return -1;
        }
        return 0;
    }
    if (read_disk_tiles(settings.disk_path, disk_header_bytes, shape, settings.no_mask ? nullptr : &mask) != 0) {
        std::printf("error: read shapes from disk image\n");
        return -1;
    }
    return 0;
}

}  // namespace

void print_usage() {
    std::printf("usage: %s [options]\n", "karsvik");
    std::printf("option:\n");
    std::printf("        -d|--disk|--ultima-disk DISK-IMG\n");
    std::printf("                                specify ultima disk\n");
    std::printf("                                read '%s' if not specified\n", default_disk_path);
    std::printf("        -s|--shape SHAPES-BMP   read shape data from specified file\n");
    std::printf("        -m|--mask  MASK-BMP     read mask data from specified file\n");
    std::printf("        -M|--no-mask            not use mask data\n");
    std::printf("        -N|--no-shores          draw not shores\n");
    std::printf("        -n|--no-npcs            draw no NPCs/monsters\n");
    std::printf("        -t|--time-doors         draw time doors\n");
    std::printf("           --overwrite          overwrite output files\n");
    std::printf("        -?|--help               print usage\n");
    std::printf("\n");
}

int parse_command_line(int argc, char** argv, KarsvikSettings& settings) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        const bool has_argument = i + 1 < argc;
        if (word[0] != '-') {
            std::printf("error: illegal parameter '%s'\n", word);
            return 1;
        }
        if (is_word(word, "-?", "--help")) {
            print_usage();
            return 1;
        }
        if (is_word(word, "-d", "--disk", "--ultima-disk")) {
            if (!has_argument) {
                std::printf("error: no disk image filename\n");
                return 1;
            }
            settings.disk_path = argv[++i];
        } else if (is_word(word, "-s", "--shape")) {
            if (!has_argument) {
                std::printf("error: no shape bitmap filename\n");
                return 1;
            }
            settings.shape_path = argv[++i];
            settings.use_shape_bitmap = 1;
        } else if (is_word(word, "-m", "--mask")) {
            if (!has_argument) {
                std::printf("error: no mask bitmap filename\n");
                return 1;
            }
            settings.mask_path = argv[++i];
            settings.use_shape_bitmap = 1;
        } else if (is_word(word, "-M", "--no-mask")) {
            settings.no_mask = 1;
            settings.mask_path = nullptr;
        } else if (is_word(word, "-N", "--no-shores")) {
            settings.no_shores = 1;
        } else if (is_word(word, "-n", "--no-npcs")) {
            settings.no_npcs = 1;
        } else if (is_word(word, "-t", "--time-doors")) {
            settings.time_doors = 1;
        } else if (is_word(word, "--overwrite")) {
            settings.overwrite = 1;
        } else {
            std::printf("error: unknown option '%s'\n", word);
            return 1;
        }
    }
    return 0;
}

int run_karsvik(const KarsvikSettings& given) {
    KarsvikSettings settings = given;
    if (settings.no_mask) settings.no_shores = 1;

    // The sheets, the image and the blocks live until the end of this scope,
    // whichever way the run ends; the image borrows the shape sheet's palette.
    TileSheet shape;
    TileSheet mask;
    MapImage image;
    std::vector<DiskMapBlock> blocks;
    if (read_tiles(settings, shape, mask) != 0) return 1;
    if (size_map_image(image, shape) != 0) return 1;
    try {
        blocks.resize(map_catalogue.size());
    } catch (const std::bad_alloc&) {
        std::printf("error: memory exhausted!\n");
        return 1;
    }
    if (read_disk_map_data(settings.disk_path, disk_header_bytes, map_catalogue, blocks.data()) != 0) {
        std::printf("error: read image file '%s'\n", settings.disk_path);
        return 1;
    }
    for (size_t i = 0; i < map_catalogue.size(); ++i) {
        const MapEntry& entry = map_catalogue[i];
        render_disk_map(image, shape, mask, entry, blocks[i],
                        RenderOptions{.time_doors = settings.time_doors != 0, .no_npcs = settings.no_npcs != 0,
                                      .no_shores = settings.no_shores != 0});
        if (write_bitmap_file(entry.bmp_name, image, settings.overwrite) != 0) {
            std::printf("error: write bitmap file '%s'\n", entry.bmp_name);
            return 1;
        }
    }
    return 0;
}

int karsvik_main(int argc, char** argv) {
    KarsvikSettings settings;
    if (parse_command_line(argc, argv, settings) != 0) return 1;
    return run_karsvik(settings);
}

}  // namespace pc98
