#include "run.h"

#include <cstdio>
#include <span>
#include <string>

#include "catalogue.h"
#include "exe_shapes.h"
#include "game_data.h"
#include "image/image.h"
#include "image/tile_sheet.h"
#include "maps/map_selection.h"

namespace pc {

// The steps of the run, in the order run_maps takes them.

// The run's record: the tiles, and the game files, opened by the first step
// that reads one.
struct Run {
    using Block = MapBlock;
    const Settings& settings;
    TileSheet sheet;
    GameFiles files;
    bool files_open = false;
};

namespace {

int open_files(Run& run) {
    if (run.files_open) return 0;
    if (open_game_files(run.files, run.settings.data_path) != 0) return -1;
    run.files_open = true;
    return 0;
}

}  // namespace

int read_tiles(Run& run, RunMemory&) {
    const Settings& settings = run.settings;
    if (settings.use_shape_bitmap) return read_shape_option(settings.shape_path, run.sheet, 16, 4);
    if (open_files(run) != 0 || read_exe_shapes(run.files, run.sheet, settings.cga) < 0) {
        std::printf("error: read shapes\n");
        return -1;
    }
    return 0;
}

int read_blocks(Run& run, RunMemory&, std::span<MapBlock> blocks, const MapSelection& selected) {
    if (open_files(run) != 0 || read_map_data(run.files, map_catalogue, blocks.data(), selected) < 0) {
        std::printf("error: read map data\n");
        return -1;
    }
    return 0;
}

// The PC's tiles are colours already.
MapRows draw_map(Run& run, RunMemory& memory, MapImage& image, int map, const MapBlock& block, DrawTarget target,
                 std::vector<MapDifference>* differences) {
    return render_map(image, run.sheet, map_catalogue[static_cast<size_t>(map)], block, run.settings.run.render,
                      differences, target, &memory.pages);
}

std::string describe_map(const Run&, int map) {
    const MapEntry& entry = map_catalogue[static_cast<size_t>(map)];
    return std::string(entry.map_file) + " " + entry.mon_file;
}

AtlasRelease describe_release(const Run&) { return AtlasRelease{"ostrune", "IBM PC", true}; }

void record_map(const Run&, const MapBlock& block, AtlasMap& map) { record_map_block(block, map); }

int make_tileset(Run& run, TmxTileset& tileset) { return make_sheet_tileset(run.sheet, tileset); }

int choose_layers(Run& run, int map, const MapBlock& block, MapLayers& layers,
                  std::vector<MapDifference>* differences) {
    choose_map_layers(layers, render_entry(map_catalogue[static_cast<size_t>(map)]), block, run.settings.run.render,
                      differences);
    return 0;
}

int run_ostrune(const Settings& settings) {
    Run run{settings, {}, {}, false};
    return run_maps(run, settings.run);
}

}  // namespace pc
