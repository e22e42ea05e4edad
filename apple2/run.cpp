#include "run.h"

#include <cstdio>
#include <span>
#include <string>

#include "catalogue.h"
#include "image.h"
#include "map_selection.h"
#include "composite.h"
#include "map_data.h"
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
    // The colour steps work on the drawn pixels; with one to come, the map
    // is drawn as pixels whatever the file.
    const bool want_stored_rows = image.want_stored_rows;
    if (!run.settings.use_shape_bitmap) image.want_stored_rows = false;
    render_map(image, run.sheet, map_catalogue[static_cast<size_t>(map)], block, run.settings.run.render,
               differences);
    image.want_stored_rows = want_stored_rows;
}

int color_map(Run& run, MapImage& image, int map) {
    const Settings& settings = run.settings;
    if (settings.use_shape_bitmap) return 0;
    const bool outdoor = map_catalogue[static_cast<size_t>(map)].outdoor != 0;
    if (settings.blur_level < max_blur_level) {
        if (!retouch_into_stored_rows(image, outdoor, settings.blur_level))
            retouch_colors(image, outdoor, settings.blur_level);
    } else if (blur_composite(image, outdoor, composite_phase) != 0) {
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
