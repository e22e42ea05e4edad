#include "main_flow.h"

#include <cstdio>
#include <new>
#include <vector>

#include "catalogue.h"
#include "exe_shapes.h"
#include "game_data.h"
#include "image.h"
#include "map_output.h"
#include "render.h"
#include "tile_sheet.h"

namespace pc {

int run_ostrune(const Settings& settings) {
    TileSheet sheet;
    if (settings.use_shape_bitmap) {
        if (read_shape_bitmap(settings.shape_path, sheet, 16, 4) < 0) {
            std::printf("error: read shape bitmap '%s'\n", settings.shape_path);
            return 1;
        }
    } else if (read_exe_shapes(settings.data_path, sheet, settings.cga) < 0) {
        std::printf("error: read shapes\n");
        return 1;
    }

    MapImage image;
    if (size_map_image(image, sheet) < 0) return 1;

    std::vector<MapBlock> blocks;
    try {
        blocks.resize(map_catalogue.size());
    } catch (const std::bad_alloc&) {
        std::printf("error: memory exhausted!\n");
        return 1;
    }
    if (read_map_data(settings.data_path, map_catalogue, blocks.data()) < 0) {
        std::printf("error: read map data\n");
        return 1;
    }

    for (std::size_t i = 0; i < map_catalogue.size(); ++i) {
        const MapEntry& entry = map_catalogue[i];
        render_map(image, sheet, entry, blocks[i],
                   RenderOptions{.time_doors = settings.time_doors != 0, .no_npcs = settings.no_npcs != 0,
                                 .no_mon_files = settings.no_mon_files != 0, .ignore_diff = settings.ignore_diff != 0});
        if (write_bitmap_file(entry.bmp_name, image, settings.overwrite) < 0) {
            std::printf("error: write bitmap file '%s'\n", entry.bmp_name);
            return 1;
        }
    }
    return 0;
}

}  // namespace pc
