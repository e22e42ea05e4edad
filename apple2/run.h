// One run of tolbern: the tiles from SHAPES on the player master disk or from
// a shape bitmap, the MAP and MON files of both disks, then each map drawn,
// coloured as the Apple II shows it and written, in catalogue order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "atlas.h"
#include "image.h"
#include "map_selection.h"
#include "options.h"
#include "render.h"

namespace apple2 {

struct Run {
    using Block = MapBlock;
    const Settings& settings;
    TileSheet sheet;
};

int read_tiles(Run& run);
int read_blocks(Run& run, std::span<MapBlock> blocks, const MapSelection& selected);
void draw_map(Run& run, MapImage& image, int map, const MapBlock& block, std::vector<MapDifference>* differences);
// Turns the drawn dots into colours: sharp or soft (4 bits) or composite
// colour (24 bits). Tiles from a shape bitmap are left as they are.
int color_map(Run& run, MapImage& image, int map);
std::string describe_map(const Run& run, int map);
AtlasRelease describe_release(const Run& run);
void record_map(const Run& run, const MapBlock& block, AtlasMap& map);

// Returns the exit status: 0 once all 31 bitmap files are written, else 1.
int run_tolbern(const Settings& settings);

// The whole program: the command line, then the run.
int tolbern_main(int argc, const char* const* argv);

}  // namespace apple2
