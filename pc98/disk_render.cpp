#include "disk_render.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <span>
#include <vector>

#include "base/fresh_memory.h"
#include "image/bitmap.h"
#include "render/render.h"

namespace pc98 {

namespace {

constexpr int tile_numbers = 256;  // map bytes and npc_tile are bytes

// The cell a sheet has no tile for, and the packed tile after the sheet's:
// all 0.
constexpr uint16_t black = tile_numbers;

// Where a sheet's tiles start and which of them lie wholly inside it.
struct SheetTiles {
    const uint8_t* pixels = nullptr;
    int64_t row_stride = 0;  // bytes of one pixel row of the sheet
    int64_t start[tile_numbers] = {};
    bool present[tile_numbers] = {};
};

void locate_tiles(SheetTiles& tiles, const PageBuffer& pixels, int32_t tile_width, int32_t tile_height,
                  int32_t bytes_per_pixel) {
    tiles.pixels = pixels.data();
    tiles.row_stride = static_cast<int64_t>(tile_width) * 16 * bytes_per_pixel;
    const int64_t size = static_cast<int64_t>(pixels.size());
    for (int t = 0; t < tile_numbers; ++t) {
        const int64_t first = static_cast<int64_t>(t / 16) * tile_height * tiles.row_stride +
                              static_cast<int64_t>(t % 16) * tile_width * bytes_per_pixel;
        const int64_t end = first + (tile_height - 1) * tiles.row_stride + static_cast<int64_t>(tile_width) * bytes_per_pixel;
        tiles.start[t] = first;
        tiles.present[t] = !pixels.empty() && end <= size;
    }
}

// Rows of a fixed width (the disk's 32-pixel tiles at one byte a pixel)
// copy without a call per row.
template <size_t width>
void copy_rows(uint8_t* target, int64_t target_stride, const uint8_t* source, int64_t source_stride, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r, target += target_stride, source += source_stride)
        std::memcpy(target, source, width);
}

// One row of a cell through two overlays: the shore where its mask is 0,
// the ground beneath elsewhere, and the person or monster over both where
// its mask is 0. A fixed width lets the compiler select many pixels at once.
template <int32_t width>
void select_layers(uint8_t* target, const uint8_t* base, const uint8_t* shore, const uint8_t* shore_clear,
                   const uint8_t* npc, const uint8_t* npc_clear) {
    for (int32_t p = 0; p < width; ++p) {
        // every layer read, so that the choices need no branches
        const uint8_t b = base[p];
        const uint8_t s = shore[p];
        const uint8_t n = npc[p];
        const uint8_t under = shore_clear[p] ? b : s;
        target[p] = npc_clear[p] ? under : n;
    }
}

void select_layers(uint8_t* target, const uint8_t* base, const uint8_t* shore, const uint8_t* shore_clear,
                   const uint8_t* npc, const uint8_t* npc_clear, int32_t width) {
    for (int32_t p = 0; p < width; ++p) {
        const uint8_t under = shore_clear[p] ? base[p] : shore[p];
        target[p] = npc_clear[p] ? under : npc[p];
    }
}

bool plain(const CellLayers& cell) { return cell.npc == nullptr && cell.shore == nullptr; }

// The sheets' geometry as the cells are drawn.
struct CellGeometry {
    int32_t tile_width;
    int32_t tile_height;
    int32_t bpp;
    int64_t shape_stride;
    int64_t mask_stride;
    const uint8_t* clear_row;   // tile_width bytes of 1: a layer that shows through
    const uint8_t* opaque_row;  // tile_width bytes of 0: a layer without a mask
};

// Draws one cell at `target`, rows `stride` bytes apart.
void draw_cell(uint8_t* target, int64_t stride, const CellLayers& cell, const CellGeometry& g) {
    const int32_t tile_width = g.tile_width;
    const size_t tile_row_bytes = static_cast<size_t>(tile_width) * g.bpp;
    const uint8_t* base = cell.base;
    if (plain(cell)) {
        if (base && tile_row_bytes == 32) {
            copy_rows<32>(target, stride, base, g.shape_stride, g.tile_height);
        } else {
            for (int32_t r = 0; r < g.tile_height; ++r, target += stride) {
                if (base) std::memcpy(target, base + r * g.shape_stride, tile_row_bytes);
                else std::memset(target, 0, tile_row_bytes);
            }
        }
        return;
    }
    const uint8_t* npc = cell.npc;
    const uint8_t* shore = cell.shore;
    const uint8_t* npc_mask = cell.npc_mask;
    const uint8_t* shore_mask = cell.shore_mask;
    if (g.bpp == 1 && base) {
        // One byte a pixel: a select per layer, no branches. A missing
        // layer shows through everywhere, a missing mask nowhere.
        const uint8_t* clear = g.clear_row;
        const uint8_t* opaque = g.opaque_row;
        const uint8_t* npc_source = npc ? npc : base;
        const uint8_t* shore_source = shore ? shore : base;
        const uint8_t* npc_clear = npc ? (npc_mask ? npc_mask : opaque) : clear;
        const uint8_t* shore_clear = shore ? (shore_mask ? shore_mask : opaque) : clear;
        const int64_t npc_clear_stride = npc_mask ? g.mask_stride : 0;
        const int64_t shore_clear_stride = shore_mask ? g.mask_stride : 0;
        for (int32_t r = 0; r < g.tile_height; ++r, target += stride) {
            const int64_t row = r * g.shape_stride;
            const uint8_t* n_clear = npc_clear + r * npc_clear_stride;
            const uint8_t* s_clear = shore_clear + r * shore_clear_stride;
            if (tile_width == 32) {
                select_layers<32>(target, base + row, shore_source + row, s_clear, npc_source + row, n_clear);
            } else {
                select_layers(target, base + row, shore_source + row, s_clear, npc_source + row, n_clear, tile_width);
            }
        }
        return;
    }
    const int32_t bpp = g.bpp;
    for (int32_t r = 0; r < g.tile_height; ++r, target += stride) {
        const int64_t shape_row = r * g.shape_stride;
        const int64_t mask_row = r * g.mask_stride;
        for (int32_t p = 0; p < tile_width; ++p) {
            const uint8_t* source;
            if (npc && !(npc_mask && npc_mask[mask_row + p])) {
                source = npc + shape_row + p * bpp;
            } else if (shore && !(shore_mask && shore_mask[mask_row + p])) {
                source = shore + shape_row + p * bpp;
            } else if (base) {
                source = base + shape_row + p * bpp;
            } else {
                source = nullptr;
            }
            if (source) std::memcpy(target + p * bpp, source, static_cast<size_t>(bpp));
            else std::memset(target + p * bpp, 0, static_cast<size_t>(bpp));
        }
    }
}

// A 4-bit map of one byte a pixel bound for a bitmap file is drawn straight
// into the file's rows: every tile the map shows plain packed once, then
// each cell with overlays composed as for the pixels and packed into its
// place. `cells` holds the tile of each plain cell and `black` elsewhere.
// True when drawn so (false also when memory runs out: the pixels are drawn
// then).
bool draw_file_cells(MapImage& image, const uint16_t (&cells)[64][64], std::span<const OverlayCell> overlays,
                     const SheetTiles& shapes, const CellGeometry& g, DiskRenderScratch& scratch) {
    const size_t w = static_cast<size_t>(g.tile_width);
    const size_t h = static_cast<size_t>(g.tile_height);
    if (g.bpp != 1 || !file_rows_fit(image, w, h)) return false;
    const size_t tile_bytes = w / 2 * h;
    PageBuffer& packed = scratch.packed_tiles;  // only the tiles the maps show are read
    PageBuffer composed;
    const size_t packed_size = (tile_numbers + 1) * tile_bytes;
    if (packed.size() != packed_size || scratch.packed_from != shapes.pixels || scratch.packed_tile_bytes != tile_bytes) {
        if (!packed.resize(packed_size, scratch.arena)) return false;
        std::fill(std::begin(scratch.packed), std::end(scratch.packed), false);
        std::memset(packed.data() + static_cast<size_t>(black) * tile_bytes, 0, tile_bytes);
        scratch.packed_from = shapes.pixels;
        scratch.packed_tile_bytes = tile_bytes;
    }
    // the composed cell, then the same packed
    if (!composed.resize(w * h + tile_bytes)) return false;
    uint8_t* const composed_packed = composed.data() + w * h;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint16_t t = cells[y][x];
            if (t == black || scratch.packed[t]) continue;
            pack_tile(shapes.pixels + shapes.start[t], static_cast<size_t>(shapes.row_stride), w, h,
                      packed.data() + static_cast<size_t>(t) * tile_bytes);
            scratch.packed[t] = true;
        }
    }
    if (!draw_packed_cells(image, packed.data(), w, h, cells, scratch.arena)) return false;
    const size_t stride = (64 * (w / 2) + 3) & ~size_t{3};
    for (const OverlayCell& cell : overlays) {
        draw_cell(composed.data(), static_cast<int64_t>(w), cell.layers, g);
        pack_nibbles(composed.data(), composed_packed, w * h);  // rows of an even width: packed as one
        for (size_t r = 0; r < h; ++r) {
            uint8_t* row = image.file_rows.data() + (image.height - 1 - (cell.y * h + r)) * stride;
            std::memcpy(row + cell.x * (w / 2), composed_packed + r * (w / 2), w / 2);
        }
    }
    return true;
}

// The tiles of every cell (see choose_disk_cells), `present` telling which
// tiles the sheet holds.
void choose_cells(const bool (&present)[tile_numbers], const MapEntry& entry, const DiskMapBlock& block,
                  const RenderOptions& options, CellTiles (&cells)[64][64]) {
    // The NPC tile of every cell: the first record in table order wins.
    uint8_t npc_at[64][64] = {};
    bool draw_npcs = !options.no_npcs;
    if (draw_npcs && entry.fixed_npcs == 1) {
        for (const NpcRecord& npc : block.npc_table) {
            if (npc.npc_tile != 0 && npc.npc_x < 64 && npc.npc_y < 64 &&
                block.tile_codes[npc.npc_y * 64 + npc.npc_x] == 4)
                draw_npcs = false;
        }
    }
    if (draw_npcs) {
        for (int i = npc_record_count - 1; i >= 0; --i) {
            const NpcRecord& npc = block.npc_table[i];
            if (npc.npc_tile != 0 && npc.npc_x < 64 && npc.npc_y < 64) npc_at[npc.npc_y][npc.npc_x] = npc.npc_tile;
        }
    }
    for (int y = 0; y < map_tiles_down; ++y) {
        for (int x = 0; x < map_tiles_across; ++x) {
            uint32_t code = block.tile_codes[y * 64 + x];
            int npc_tile = npc_at[y][x];
            int shore_tile = 0;
            if (code >= first_shore_code && code <= last_shore_code) {
                if (!options.no_shores) shore_tile = static_cast<int>(code);
                code = 0;
            }
            if (entry.terrain_base != 0 && code <= last_terrain_code) code += entry.terrain_base;
            if (options.time_doors && is_time_door(entry.era, x, y)) code = disk_time_door_tile;
            // Overlays that name no tile of the sheet are left out.
            if (npc_tile != 0 && !present[npc_tile]) npc_tile = 0;
            if (shore_tile != 0 && !present[shore_tile]) shore_tile = 0;
            const bool base_present = code < tile_numbers && present[code];
            cells[y][x] = CellTiles{static_cast<uint16_t>(base_present ? code : disk_black_cell),
                                    static_cast<uint8_t>(shore_tile), static_cast<uint8_t>(npc_tile)};
        }
    }
}

}  // namespace

void find_sheet_tiles(const TileSheet& sheet, int32_t tile_width, int32_t tile_height, bool (&present)[256]) {
    SheetTiles tiles;
    if (tile_width > 0 && tile_height > 0 && sheet.bytes_per_pixel > 0)
        locate_tiles(tiles, sheet.pixels, tile_width, tile_height, sheet.bytes_per_pixel);
    std::copy(std::begin(tiles.present), std::end(tiles.present), std::begin(present));
}

void choose_disk_cells(const TileSheet& shape, const MapEntry& entry, const DiskMapBlock& block,
                       const RenderOptions& options, CellTiles (&cells)[64][64]) {
    bool present[tile_numbers];
    find_sheet_tiles(shape, shape.tile_width, shape.tile_height, present);
    choose_cells(present, entry, block, options, cells);
}

MapRows render_disk_map(MapImage& image, const TileSheet& shape, const TileSheet& mask, const MapEntry& entry,
                        const DiskMapBlock& block, const RenderOptions& options) {
    DiskRenderScratch scratch;
    return render_disk_map(image, shape, mask, entry, block, options, DrawTarget::pixels, scratch);
}

MapRows render_disk_map(MapImage& image, const TileSheet& shape, const TileSheet& mask, const MapEntry& entry,
                        const DiskMapBlock& block, const RenderOptions& options, DrawTarget target,
                        DiskRenderScratch& scratch) {
    const int32_t tile_width = shape.tile_width;
    const int32_t tile_height = shape.tile_height;
    const int32_t bpp = shape.bytes_per_pixel;
    if (tile_width <= 0 || tile_height <= 0 || bpp <= 0) return report_misfit(entry.title);
    const int64_t image_stride = static_cast<int64_t>(image.width) * bpp;
    if (image.width < static_cast<uint64_t>(tile_width) * map_tiles_across ||
        image.height < static_cast<uint64_t>(tile_height) * map_tiles_down ||
        static_cast<uint64_t>(image.pixels.size()) < static_cast<uint64_t>(image_stride) * image.height)
        return report_misfit(entry.title);

    SheetTiles shapes;
    locate_tiles(shapes, shape.pixels, tile_width, tile_height, bpp);
    SheetTiles masks;
    const bool use_mask = !mask.pixels.empty();
    if (use_mask) locate_tiles(masks, mask.pixels, tile_width, tile_height, 1);
    CellTiles chosen[64][64];
    choose_cells(shapes.present, entry, block, options, chosen);

    // The tile of every plain cell (`black` where the sheet has none) and
    // the cells with overlays, in reading order.
    uint16_t cells[64][64];
    const size_t all_cells = map_tiles_across * map_tiles_down;
    if (scratch.overlays.size() < all_cells && !scratch.overlays.resize(all_cells)) {
        std::printf("error: memory exhausted!\n");
        return NotDrawn{};
    }
    size_t overlay_count = 0;
    for (int y = 0; y < map_tiles_down; ++y) {
        for (int x = 0; x < map_tiles_across; ++x) {
            const CellTiles& tiles = chosen[y][x];
            const int npc_tile = tiles.npc;
            const int shore_tile = tiles.shore;
            const bool base_present = tiles.base != disk_black_cell;
            if (npc_tile == 0 && shore_tile == 0) {
                cells[y][x] = base_present ? tiles.base : black;
                continue;
            }
            cells[y][x] = black;
            CellLayers cell{};
            cell.base = base_present ? shapes.pixels + shapes.start[tiles.base] : nullptr;
            cell.npc = npc_tile ? shapes.pixels + shapes.start[npc_tile] : nullptr;
            cell.shore = shore_tile ? shapes.pixels + shapes.start[shore_tile] : nullptr;
            cell.npc_mask =
                (cell.npc && use_mask && masks.present[npc_tile]) ? masks.pixels + masks.start[npc_tile] : nullptr;
            cell.shore_mask = (cell.shore && use_mask && masks.present[shore_tile])
                                  ? masks.pixels + masks.start[shore_tile]
                                  : nullptr;
            scratch.overlays[overlay_count++] = OverlayCell{static_cast<uint8_t>(x), static_cast<uint8_t>(y), cell};
        }
    }
    PageBuffer clear_row;
    PageBuffer opaque_row;
    if (!clear_row.assign(static_cast<size_t>(tile_width), 1) || !opaque_row.resize(static_cast<size_t>(tile_width))) {
        std::printf("error: memory exhausted!\n");
        return NotDrawn{};
    }
    const CellGeometry geometry{tile_width,       tile_height,      bpp, shapes.row_stride, masks.row_stride,
                                clear_row.data(), opaque_row.data()};
    const std::span<const OverlayCell> overlays(scratch.overlays.data(), overlay_count);
    if (target == DrawTarget::bitmap_file && draw_file_cells(image, cells, overlays, shapes, geometry, scratch))
        return FileRows{image.file_rows.data(), image.file_rows.size()};
    auto target_of = [&](int x, int y) {
        return image.pixels.data() + static_cast<int64_t>(y) * tile_height * image_stride +
               static_cast<int64_t>(x) * tile_width * bpp;
    };
    for (int y = 0; y < map_tiles_down; ++y) {
        for (int x = 0; x < map_tiles_across; ++x) {
            CellLayers plain{};
            if (cells[y][x] != black) plain.base = shapes.pixels + shapes.start[cells[y][x]];
            draw_cell(target_of(x, y), image_stride, plain, geometry);
        }
    }
    for (const OverlayCell& cell : overlays) draw_cell(target_of(cell.x, cell.y), image_stride, cell.layers, geometry);
    return DrawnPixels{};
}

}  // namespace pc98
