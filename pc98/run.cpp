#include "run.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>

#include "catalogue.h"
#include "disk_map.h"
#include "disk_render.h"
#include "disk_tiles.h"
#include "image/image.h"
#include "image/tile_sheet.h"
#include "maps/map_selection.h"

namespace pc98 {

namespace {

constexpr int shape_tiles_across = 16;
constexpr int shape_tiles_down = 10;

struct Run {
    using Block = DiskMapBlock;
    Settings settings;  // a copy: -M also turns the shores off
    TileSheet sheet;    // the shapes
    TileSheet mask;     // empty when there is none
    DiskSource disk;    // settings.disk_path, opened by the first step that reads it
    DiskRenderScratch scratch;
};

// The steps of the run, in the order run_maps takes them.

int read_tiles(Run& run, RunMemory& memory) {
    run.disk.arena = &memory.pages;
    const Settings& settings = run.settings;
    if (settings.use_shape_bitmap) {
        if (settings.shape_path == nullptr) {
            std::printf("error: shape bitmap is not specified\n");
            return -1;
        }
        if (read_shape_option(settings.shape_path, run.sheet, shape_tiles_across, shape_tiles_down) != 0) return -1;
        if (settings.mask_path != nullptr &&
            read_mask_bitmap(settings.mask_path, run.mask, run.sheet.tile_width, run.sheet.tile_height,
                             shape_tiles_across, shape_tiles_down) != 0) {
            std::printf("error: read mask bitmap '%s'\n", settings.mask_path);
            return -1;
        }
        return 0;
    }
    if (read_disk_tiles(run.disk, run.sheet, settings.no_mask ? nullptr : &run.mask) != 0) {
        std::printf("error: read shapes from disk image\n");
        return -1;
    }
    return 0;
}

int read_blocks(Run& run, RunMemory& memory, std::span<DiskMapBlock> blocks, const MapSelection&) {
    run.disk.arena = &memory.pages;
    if (read_disk_map_data(run.disk, map_catalogue, blocks.data()) != 0) {
        std::printf("error: read image file '%s'\n", run.settings.disk_path);
        return -1;
    }
    return 0;
}

// The PC-98 tables are not compared with the map: there are no difference
// lines. The tiles are colours already.
MapRows draw_map(Run& run, RunMemory& memory, MapImage& image, int map, const DiskMapBlock& block,
                 DrawTarget target, std::vector<MapDifference>*) {
    run.scratch.arena = &memory.pages;
    return render_disk_map(image, run.sheet, run.mask, map_catalogue[static_cast<size_t>(map)], block,
                           run.settings.run.render, target, run.scratch);
}

std::string describe_map(const Run&, int map) {
    const MapEntry& entry = map_catalogue[static_cast<size_t>(map)];
    char where[80];
    if (entry.fixed_npcs != 0) {
        std::snprintf(where, sizeof where, "MAP.DAT 0x%05X, four fixed NPCs", static_cast<unsigned>(entry.map_offset));
    } else if (entry.heap_offset < 0) {
        std::snprintf(where, sizeof where, "MAP.DAT 0x%05X, no NPCs", static_cast<unsigned>(entry.map_offset));
    } else {
        std::snprintf(where, sizeof where, "MAP.DAT 0x%05X, HEAP.DAT 0x%04X", static_cast<unsigned>(entry.map_offset),
                      static_cast<unsigned>(entry.heap_offset));
    }
    return where;
}

AtlasRelease describe_release(const Run&) { return AtlasRelease{"karsvik", "NEC PC-98", false}; }

// The records of the table as the renderer reads them; the ground beneath is
// the map's own code, which the record does not repeat.
void record_map(const Run&, const DiskMapBlock& block, AtlasMap& map) {
    std::copy(std::begin(block.tile_codes), std::end(block.tile_codes), map.codes.begin());
    for (int slot = 0; slot < npc_record_count; ++slot) {
        const NpcRecord& npc = block.npc_table[slot];
        if (npc.npc_tile == 0 || npc.npc_x >= 64 || npc.npc_y >= 64) continue;
        map.monsters.push_back(
            AtlasMonster{slot, npc.npc_x, npc.npc_y, npc.npc_tile, block.tile_codes[npc.npc_y * 64 + npc.npc_x]});
    }
}

// The tileset: the sheet's tiles at their numbers; where there is a mask,
// each once more through it, `masked` places further on, for the people,
// monsters and shores laid over the ground; last a black tile for the cells
// whose tile the sheet lacks.
struct TilesetPlaces {
    int32_t sheet_tiles = 0;  // tiles 0 to sheet_tiles - 1 lie wholly inside the sheet
    int32_t masked = 0;       // 0: no masked tiles
    int32_t black = 0;
    bool has_mask[256] = {};  // the mask sheet holds this tile
};

TilesetPlaces place_tiles(const Run& run) {
    TilesetPlaces places;
    bool present[256];
    find_sheet_tiles(run.sheet, run.sheet.tile_width, run.sheet.tile_height, present);
    while (places.sheet_tiles < 256 && present[places.sheet_tiles]) ++places.sheet_tiles;
    const int32_t whole_rows = (places.sheet_tiles + 15) / 16 * 16;
    if (!run.mask.pixels.empty()) {
        find_sheet_tiles(run.mask, run.sheet.tile_width, run.sheet.tile_height, places.has_mask);
        places.masked = whole_rows;
    }
    places.black = whole_rows * (places.masked != 0 ? 2 : 1);
    return places;
}

int make_tileset(Run& run, TmxTileset& tileset) {
    const TilesetPlaces places = place_tiles(run);
    if (size_tileset(tileset, run.sheet.tile_width, run.sheet.tile_height, places.black + 1) != 0) return -1;
    for (int32_t t = 0; t < places.sheet_tiles; ++t) {
        copy_tile(tileset, t, run.sheet, t);
        if (places.masked != 0)
            copy_tile(tileset, places.masked + t, run.sheet, t, places.has_mask[t] ? &run.mask : nullptr);
    }
    // The black tile: pixel value 0 of the sheet, as the renderer draws it.
    const uint8_t zero[4] = {};
    const uint32_t black = sheet_color(run.sheet, zero);
    const size_t w = static_cast<size_t>(tileset.tile_width);
    const size_t row = size_t{tileset.image.width};
    const size_t first = static_cast<size_t>(places.black / 16) * static_cast<size_t>(tileset.tile_height) * row +
                         static_cast<size_t>(places.black % 16) * w;
    for (size_t r = 0; r < static_cast<size_t>(tileset.tile_height); ++r) {
        uint8_t* pixel = tileset.image.pixels.data() + (first + r * row) * 3;
        for (size_t p = 0; p < w; ++p, pixel += 3) {
            pixel[0] = static_cast<uint8_t>(black);
            pixel[1] = static_cast<uint8_t>(black >> 8);
            pixel[2] = static_cast<uint8_t>(black >> 16);
        }
    }
    key_clear_pixels(tileset);
    return 0;
}

// The renderer's tiles of each cell as places of the tileset: an overlay
// through its mask where the mask sheet holds its tile, else whole.
int choose_layers(Run& run, int map, const DiskMapBlock& block, MapLayers& layers, std::vector<MapDifference>*) {
    const TilesetPlaces places = place_tiles(run);
    CellTiles cells[64][64];
    choose_disk_cells(run.sheet, map_catalogue[static_cast<size_t>(map)], block, run.settings.run.render, cells);
    auto overlay = [&](int tile) -> uint16_t {
        if (tile == 0) return MapLayers::none;
        return static_cast<uint16_t>(places.masked != 0 && places.has_mask[tile] ? places.masked + tile : tile);
    };
    layers.has_shores = true;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const CellTiles& cell = cells[y][x];
            layers.ground[y][x] = static_cast<uint16_t>(cell.base == disk_black_cell ? places.black : cell.base);
            layers.shores[y][x] = overlay(cell.shore);
            layers.people[y][x] = overlay(cell.npc);
        }
    }
    return 0;
}

}  // namespace

int run_karsvik(const Settings& settings) {
    Run run{settings, {}, {}, {}, {}};
    if (run.settings.no_mask) run.settings.run.render.no_shores = true;
    run.disk.path = run.settings.disk_path;
    return run_maps(run, run.settings.run);
}

}  // namespace pc98
