// One run of ostrune: the tiles from an executable of the game directory or
// from a shape bitmap, the MAP and MON files of the 31 maps, each map drawn
// and written in catalogue order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "atlas.h"
#include "image.h"
#include "map_selection.h"
#include "options.h"
#include "render.h"

namespace pc {

struct Run {
    using Block = MapBlock;
    const Settings& settings;
    TileSheet sheet;
};

int read_tiles(Run& run);
int read_blocks(Run& run, std::span<MapBlock> blocks, const MapSelection& selected);
void draw_map(Run& run, MapImage& image, int map, const MapBlock& block, std::vector<MapDifference>* differences);
int color_map(Run& run, MapImage& image, int map);
std::string describe_map(const Run& run, int map);
AtlasRelease describe_release(const Run& run);
void record_map(const Run& run, const MapBlock& block, AtlasMap& map);

// Returns the exit status: 0 once all 31 bitmap files are written, else 1.
int run_ostrune(const Settings& settings);

// The whole program: the command line, then the run.
int ostrune_main(int argc, const char* const* argv);

}  // namespace pc
