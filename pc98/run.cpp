#include "run.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <span>
#include <string>

#include "catalogue.h"
#include "image.h"
#include "map_selection.h"
#include "disk_map.h"
#include "disk_render.h"
#include "disk_tiles.h"
#include "tile_sheet.h"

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

}  // namespace

int run_karsvik(const Settings& settings) {
    Run run{settings, {}, {}, {}, {}};
    if (run.settings.no_mask) run.settings.run.render.no_shores = true;
    run.disk.path = run.settings.disk_path;
    return run_maps(run, run.settings.run);
}

}  // namespace pc98
