// One run of karsvik: the tile and mask sheets from the floppy image or from
// bitmaps, MAP.DAT and HEAP.DAT of the image, each map drawn and written in
// catalogue order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "disk_map.h"
#include "atlas.h"
#include "image.h"
#include "map_selection.h"
#include "options.h"

namespace pc98 {

struct Run {
    using Block = DiskMapBlock;
    Settings settings;  // a copy: -M also turns the shores off
    TileSheet sheet;    // the shapes
    TileSheet mask;     // empty when there is none
};

int read_tiles(Run& run);
int read_blocks(Run& run, std::span<DiskMapBlock> blocks, const MapSelection& selected);
void draw_map(Run& run, MapImage& image, int map, const DiskMapBlock& block, std::vector<MapDifference>* differences);
int color_map(Run& run, MapImage& image, int map);
std::string describe_map(const Run& run, int map);
AtlasRelease describe_release(const Run& run);
void record_map(const Run& run, const DiskMapBlock& block, AtlasMap& map);

// Returns the exit status: 0 once all 31 bitmap files are written, else 1.
int run_karsvik(const Settings& settings);

// The whole program: the command line, then the run.
int karsvik_main(int argc, const char* const* argv);

}  // namespace pc98
