#include "run.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <variant>

#include "catalogue.h"
#include "composite.h"
#include "image/image.h"
#include "image/tile_sheet.h"
#include "map_data.h"
#include "maps/map_selection.h"
#include "render/render.h"
#include "retouch.h"
#include "shapes.h"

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

// The disk's tiles each coloured alone, as the colour step colours a map
// (without the dots of the tiles around it, which the step looks at across
// a tile's edges); the tiles of a shape bitmap as they are.
int make_tileset(Run& run, TmxTileset& tileset) {
    const Settings& settings = run.settings;
    if (settings.use_shape_bitmap) return make_sheet_tileset(run.sheet, tileset);
    const int32_t w = run.sheet.tile_width;
    const int32_t h = run.sheet.tile_height;
    const bool composite = settings.blur_level >= max_blur_level;
    TileSheet colored;
    colored.tile_width = w;
    colored.tile_height = h;
    colored.bit_count = composite ? 24 : 4;
    colored.bytes_per_pixel = composite ? 3 : 1;
    if (!composite) colored.palette = run.sheet.palette;
    const size_t bpp = static_cast<size_t>(colored.bytes_per_pixel);
    const size_t sheet_row = 16 * static_cast<size_t>(w);
    MapImage tile;
    if (!colored.pixels.resize(sheet_row * 4 * static_cast<size_t>(h) * bpp)) {
        std::printf("error: memory exhausted!\n");
        return -1;
    }
    for (int32_t t = 0; t < 64; ++t) {
        tile.width = static_cast<uint32_t>(w);
        tile.height = static_cast<uint32_t>(h);
        tile.bit_count = 4;
        tile.palette = run.sheet.palette.data();
        tile.pixels = PageBuffer();
        if (!tile.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h))) {
            std::printf("error: memory exhausted!\n");
            return -1;
        }
        const uint8_t* dots = run.sheet.pixels.data() + static_cast<size_t>(t / 16) * h * sheet_row +
                              static_cast<size_t>(t % 16) * static_cast<size_t>(w);
        for (int32_t r = 0; r < h; ++r)
            std::memcpy(tile.pixels.data() + static_cast<size_t>(r) * w, dots + r * sheet_row, static_cast<size_t>(w));
        if (composite) {
            if (blur_composite(tile, 0, composite_phase) != 0) {
                std::printf("error: can't retouch bitmap\n");
                return -1;
            }
        } else {
            retouch_colors(tile, 0, settings.blur_level);
        }
        uint8_t* target = colored.pixels.data() +
                          (static_cast<size_t>(t / 16) * h * sheet_row + static_cast<size_t>(t % 16) * w) * bpp;
        for (int32_t r = 0; r < h; ++r)
            std::memcpy(target + r * sheet_row * bpp, tile.pixels.data() + static_cast<size_t>(r) * w * bpp,
                        static_cast<size_t>(w) * bpp);
    }
    return make_sheet_tileset(colored, tileset);
}

int choose_layers(Run& run, int map, const MapBlock& block, MapLayers& layers,
                  std::vector<MapDifference>* differences) {
    choose_map_layers(layers, render_entry(map_catalogue[static_cast<size_t>(map)]), block, run.settings.run.render,
                      differences);
    return 0;
}

int run_tolbern(const Settings& settings) {
    Run run{settings, {}, {}, {}};
    return run_maps(run, settings.run);
}

}  // namespace apple2
