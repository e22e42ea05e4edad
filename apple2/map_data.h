// The MAP and MON files of the 31 maps, read from the two game disks.
#pragma once

#include <span>

#include "catalogue.h"
#include "dos33.h"
#include "maps/map_selection.h"
#include "render/render.h"

namespace apple2 {

// Opens the player master disk (disk_paths[0]) and the galactic disk
// (disk_paths[1]) and reads, for each catalogue entry in order, its 4,096-byte
// MAP file and 256-byte MON file from the entry's disk into blocks[i].
// Returns 0, or -1 after a message. Both images are closed on every path.
int read_map_data(const char* const disk_paths[2], SectorOrder order, const MapCatalogue& catalogue,
                  std::span<MapBlock, map_count> blocks, const MapSelection& selected = all_maps);

}  // namespace apple2
