#include "run.h"

#include <cstdio>
#include <span>
#include <string>
#include <variant>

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

// The run's record: the tiles and the colour steps' scratch, kept from map
// to map.
struct Run {
    using Block = MapBlock;
    const Settings& settings;
    TileSheet sheet;
    RetouchScratch retouch;
    CompositeScratch composite;
};

// What a map gives the writer: the colour steps' rows are made while the
// file is written where they can be.
using ColorRows = std::variant<NotDrawn, DrawnPixels, FileRows, RetouchPairs, CompositePairs>;

// The steps of the run, in the order run_maps takes them.

int read_tiles(Run& run, RunMemory&) {
    const Settings& settings = run.settings;
    if (settings.use_shape_bitmap) return read_shape_option(settings.shape_path, run.sheet, 16, 4);
    if (read_disk_shapes(settings.player_disk_path, settings.order, run.sheet) != 0) {
        std::printf("error: read shapes from disk image\n");
        return -1;
    }
    return 0;
}

int read_blocks(Run& run, RunMemory&, std::span<MapBlock> blocks, const MapSelection& selected) {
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

// The map drawn, then coloured as the Apple II shows it (not the tiles of a
// shape bitmap). The colour steps work on the drawn dots; for a bitmap file
// only the tiles are chosen, and the colour step makes its lines from them
// as the file is written where it can.
ColorRows draw_map(Run& run, RunMemory& memory, MapImage& image, int map, const MapBlock& block, DrawTarget target,
                   std::vector<MapDifference>* differences) {
    const Settings& settings = run.settings;
    const MapEntry& entry = map_catalogue[static_cast<size_t>(map)];
    if (settings.use_shape_bitmap) {
        return std::visit([](const auto& rows) { return ColorRows(rows); },
                          render_map(image, run.sheet, entry, block, settings.run.render, differences, target,
                                     &memory.pages));
    }
    if (!map_fits(image, run.sheet, entry.title)) return NotDrawn{};
    choose_map_tiles(image, render_entry(entry), block, settings.run.render, differences);
    const bool outdoor = entry.outdoor != 0;
    const bool while_written = target == DrawTarget::bitmap_file;
    if (settings.blur_level < max_blur_level) {
        if (while_written) {
            if (auto pairs = retouch_pairs(image, run.sheet, outdoor, settings.blur_level, run.retouch)) return *pairs;
        }
        draw_tile_grid(image, run.sheet);
        retouch_colors(image, outdoor, settings.blur_level);
        return DrawnPixels{};
    }
    if (while_written) {
        if (auto pairs = composite_pairs(image, run.sheet, outdoor, composite_phase, run.composite)) return *pairs;
    }
    draw_tile_grid(image, run.sheet);
    if (blur_composite(image, outdoor, composite_phase, run.composite, &memory.pages) != 0) {
        std::printf("error: can't retouch bitmap\n");
        return NotDrawn{};
    }
    return DrawnPixels{};
}

std::string describe_map(const Run&, int map) {
    const MapEntry& entry = map_catalogue[static_cast<size_t>(map)];
    return std::string(entry.disk == 0 ? "player disk" : "galactic disk") + " '" + entry.map_file + "' '" +
           entry.mon_file + "'";
}

AtlasRelease describe_release(const Run&) { return AtlasRelease{"tolbern", "Apple II", true}; }

void record_map(const Run&, const MapBlock& block, AtlasMap& map) { record_map_block(block, map); }

int run_tolbern(const Settings& settings) {
    Run run{settings, {}, {}, {}};
    return run_maps(run, settings.run);
}

}  // namespace apple2
