// Drawing one PC-98 map: terrain codes switched to the planet's own set,
// shore codes drawn as ground with a shore tile over it, people and
// monsters laid on top, each overlay through the mask sheet (a mask byte of
// 1 lets the layer beneath show). Every pixel of the image is written.
#pragma once

#include "base/buffer.h"
#include "catalogue.h"
#include "disk_map.h"
#include "image/image.h"
#include "render/render.h"

namespace pc98 {

constexpr int disk_time_door_tile = 43;
constexpr int first_shore_code = 100;
constexpr int last_shore_code = 114;
constexpr int last_terrain_code = 12;

// What one cell shows: its tile and the overlays over it, each overlay
// with its mask where there is one; a layer or mask left out is null (the
// record is made as CellLayers{}).
struct CellLayers {
    const uint8_t* base;  // none: black
    const uint8_t* shore;
    const uint8_t* shore_mask;
    const uint8_t* npc;
    const uint8_t* npc_mask;
};

// A cell with an overlay: most cells have none and show their ground tile as
// it is, so only these few carry their layers.
struct OverlayCell {
    uint8_t x;
    uint8_t y;
    CellLayers layers;
};

// The tiles one cell shows, numbers of the shape sheet: its ground
// (disk_black_cell where the sheet has no such tile: black), and the shore
// and the person or monster laid over it through their masks (0: none).
struct CellTiles {
    uint16_t base;
    uint8_t shore;
    uint8_t npc;
};
constexpr uint16_t disk_black_cell = 0xFFFF;

// Which of the tile numbers 0-255 lie wholly inside `sheet` cut into tiles
// of the size given.
void find_sheet_tiles(const TileSheet& sheet, int32_t tile_width, int32_t tile_height, bool (&present)[256]);

// The tiles of every cell as render_disk_map draws them.
void choose_disk_cells(const TileSheet& shape, const MapEntry& entry, const DiskMapBlock& block,
                       const RenderOptions& options, CellTiles (&cells)[64][64]);

// The buffers the renderer keeps from map to map, from `arena` where given.
struct DiskRenderScratch {
    PageArena* arena = nullptr;
    PageBuffer packed_tiles;     // maps bound for BMP files: their tiles packed, only those they show read
    Buffer<OverlayCell> overlays;  // room for every cell
    // Which tiles of packed_tiles are packed, and from which sheet's pixels
    // in which size: a tile is packed once a run.
    const uint8_t* packed_from = nullptr;
    size_t packed_tile_bytes = 0;
    bool packed[256] = {};
};

// `mask` may be empty (no pixels): overlays then cover their whole cell.
// A tile number whose pixels do not lie wholly inside the shape sheet (160
// and above on the disk's sheet) draws black as a cell's tile and nothing
// as an overlay; where the mask sheet does not reach, an overlay is opaque.
// A 4-bit map of one byte a pixel bound for a bitmap file is drawn straight
// into image.file_rows (FileRows), else into the pixels. NotDrawn after
// "error: map '<title>' does not fit the tile sheet" or "error: memory
// exhausted!".
MapRows render_disk_map(MapImage& image, const TileSheet& shape, const TileSheet& mask, const MapEntry& entry,
                        const DiskMapBlock& block, const RenderOptions& options, DrawTarget target,
                        DiskRenderScratch& scratch);
// The same into the pixels, with scratch of its own.
MapRows render_disk_map(MapImage& image, const TileSheet& shape, const TileSheet& mask, const MapEntry& entry,
                        const DiskMapBlock& block, const RenderOptions& options);

}  // namespace pc98
