#include "run.h"

#include <cstdio>
#include <span>
#include <string>

#include "catalogue.h"
#include "image.h"
#include "map_selection.h"
#include "composite.h"
#include "map_data.h"
#include "render.h"
#include "retouch.h"
#include "shapes.h"
#include "tile_sheet.h"

namespace apple2 {

namespace {

constexpr int composite_phase = 2;

}  // namespace

// The steps of the run, in the order run_maps takes them.

using Run = SheetRun<Settings, MapBlock>;

int read_tiles(Run& run) {
    const Settings& settings = run.settings;
    if (settings.use_shape_bitmap) return read_shape_option(settings.shape_path, run.sheet, 16, 4);
    if (read_disk_shapes(settings.player_disk_path, settings.order, run.sheet) != 0) {
        std::printf("error: read shapes from disk image\n");
        return -1;
    }
    return 0;
}

int read_blocks(Run& run, std::span<MapBlock> blocks, const MapSelection& selected) {
    const Settings& settings = run.settings;
    const char* const disk_paths[2] = {settings.player_disk_path, settings.galactic_disk_path};
    if (read_map_data(disk_paths, settings.order, map_catalogue, blocks.first<map_count>(), selected) != 0) {
        // Whichever disk failed, the line names the galactic disk; the
        // reader's own message before it names the file.
        std::printf("error: read image file '%s'\n", settings.galactic_disk_path);
        return -1;
    }
    return 0;
}

void draw_map(Run& run, MapImage& image, int map, const MapBlock& block, std::vector<MapDifference>* differences) {
    // The colour steps work on the drawn dots; with one to come, the map is
    // drawn as dots whatever the file, and for a bitmap file only its tiles
    // are chosen: the colour step draws its lines from them as the file is
    // written.
    const bool want_stored_rows = image.want_stored_rows;
    const bool color_step = !run.settings.use_shape_bitmap;
    if (color_step) image.want_stored_rows = false;
    image.grid_only = color_step && want_stored_rows;
    render_map(image, run.sheet, map_catalogue[static_cast<size_t>(map)], block, run.settings.run.render,
               differences);
    image.want_stored_rows = want_stored_rows;
}

// The colour steps on the drawn dots, for maps whose pixels were not drawn
// yet (the colours could not be made while the file is written).
void draw_dots(Run& run, MapImage& image) {
    if (!image.grid_only) return;
    draw_tile_grid(image, run.sheet);
    image.grid_only = false;
}

int color_map(Run& run, MapImage& image, int map) {
    const Settings& settings = run.settings;
    if (settings.use_shape_bitmap) return 0;
    const bool outdoor = map_catalogue[static_cast<size_t>(map)].outdoor != 0;
    if (settings.blur_level < max_blur_level) {
        if (retouch_while_written(image, run.sheet, outdoor, settings.blur_level)) return 0;
        draw_dots(run, image);
        retouch_colors(image, outdoor, settings.blur_level);
        return 0;
    }
    if (composite_while_written(image, run.sheet, outdoor, composite_phase)) return 0;
    draw_dots(run, image);
    if (blur_composite(image, outdoor, composite_phase) != 0) {
        std::printf("error: can't retouch bitmap\n");
        return -1;
    }
    return 0;
}

std::string describe_map(const Run&, int map) {
    const MapEntry& entry = map_catalogue[static_cast<size_t>(map)];
    return std::string(entry.disk == 0 ? "player disk" : "galactic disk") + " '" + entry.map_file + "' '" +
           entry.mon_file + "'";
}

AtlasRelease describe_release(const Run&) { return AtlasRelease{"tolbern", "Apple II", true}; }

void record_map(const Run&, const MapBlock& block, AtlasMap& map) { record_map_block(block, map); }

int run_tolbern(const Settings& settings) {
    Run run{settings, {}};
    return run_maps(run, settings.run);
}

}  // namespace apple2
