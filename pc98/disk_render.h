// Drawing one PC-98 map: terrain codes switched to the planet's own set,
// shore codes drawn as ground with a shore tile over it, people and
// monsters laid on top, each overlay through the mask sheet (a mask byte of
// 1 lets the layer beneath show). Every pixel of the image is written.
#pragma once

#include "catalogue.h"
#include "disk_map.h"
#include "image.h"
#include "render.h"

namespace pc98 {

constexpr int disk_time_door_tile = 43;
constexpr int first_shore_code = 100;
constexpr int last_shore_code = 114;
constexpr int last_terrain_code = 12;

// `mask` may be empty (no pixels): overlays then cover their whole cell.
// A tile number whose pixels do not lie wholly inside the shape sheet (160
// and above on the disk's sheet) draws black as a cell's tile and nothing
// as an overlay; where the mask sheet does not reach, an overlay is opaque.
void render_disk_map(MapImage& image, const TileSheet& shape, const TileSheet& mask, const MapEntry& entry,
                     const DiskMapBlock& block, const RenderOptions& options);

}  // namespace pc98
