// Tiled maps (-f tmx): per map a .tmx file of tile layers and object groups
// in CSV, and one tileset for the run, u2.tiles.tsx, whose tiles are the
// picture u2.tiles.png, 16 tiles across.
//
// A map file holds, in this order: the map's properties (release, map
// number, title, name), the tileset, the tile layers "ground", "shores"
// (PC-98 maps only) and "people and monsters", and three object groups,
// hidden until shown in Tiled: "monster table" (one object per record of the
// map's table: slot, tile, beneath, the codes the table gives), "time doors"
// (the four doors of an Earth surface, with "drawn"), "differences" (one
// object per difference line, with the line as printed). Tiled draws the
// visible layers as the tile-by-tile renderer draws the map.
//
// Where a release lays tiles over others through a mask (the PC-98's people,
// monsters and shores), the tileset holds each tile a second time with the
// masked pixels in a colour no other pixel of the picture has, which the
// tileset names as its transparent colour (Tiled's "trans").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"
#include "output/atlas.h"
#include "output/map_output.h"

// The tileset's files, without folder.
inline constexpr const char* tileset_file = "u2.tiles.tsx";
inline constexpr const char* tileset_picture = "u2.tiles.png";

// The picture of a tileset: tile n at column n mod 16, row n / 16.
struct TmxTileset {
    MapImage image;  // 24 bits, blue, green, red
    int32_t tile_width = 0;
    int32_t tile_height = 0;
    int32_t tile_count = 0;
    PageBuffer clear;  // one byte a pixel: 1 where the pixel lets the layer beneath show
    bool keyed = false;  // some pixel is clear; `key` marks them
    uint32_t key = 0;    // 0xRRGGBB
};

// Sizes the tileset for `tile_count` tiles (16 across, whole rows) of the
// size given, every pixel black and opaque. Returns 0, or -1 after "error:
// memory exhausted!" (or "error: tileset too large" for sizes beyond 32 bits).
int size_tileset(TmxTileset& tileset, int32_t tile_width, int32_t tile_height, int32_t tile_count);

// A pixel of a sheet as 0xRRGGBB: the palette's entry for 1-byte pixels
// (black past its end), x-5-5-5 widened as in a PNG file for 2 bytes, blue,
// green, red for 3 and 4.
uint32_t sheet_color(const TileSheet& sheet, const uint8_t* pixel);

// Copies tile `tile` of `sheet` (16 tiles across, rows 16 x tile_width
// pixels long) into place `place` of the tileset; with `mask` (one byte a
// pixel, the same grid; nonzero lets the layer beneath show), the pixels its
// tile clears become clear. The tile must lie inside the sheet (and the mask).
void copy_tile(TmxTileset& tileset, int32_t place, const TileSheet& sheet, int32_t tile,
               const TileSheet* mask = nullptr);

// Gives the clear pixels a colour that no other pixel has and sets `keyed`
// and `key`; does nothing when no pixel is clear.
void key_clear_pixels(TmxTileset& tileset);

// A tileset of the 64 tiles of a 16 x 4 sheet. Returns 0, or -1 after the
// error line of size_tileset.
int make_sheet_tileset(const TileSheet& sheet, TmxTileset& tileset);

// Text as XML character data or attribute value: & < > " ' escaped, control
// characters that XML 1.0 does not allow replaced by '?'.
std::string xml_escape(std::string_view text);

// The content of u2.tiles.tsx.
std::string tileset_xml(const TmxTileset& tileset);

// What a map file holds besides its layers.
struct TmxMapInfo {
    const char* release;     // "IBM PC"
    int32_t tile_width;
    int32_t tile_height;
    bool time_doors_drawn;   // -t
    const AtlasMap* record;  // the map's number, its table and its difference lines
};

// The content of a map's .tmx file.
std::string map_xml(const TmxMapInfo& info, const MapLayers& layers);

// Writes u2.tiles.png and u2.tiles.tsx into `folder` (none = the current
// folder), asking before either is replaced. Returns 0, or -1 after the
// writer's message and "error: write tileset file '%s'".
int write_tileset_files(const char* folder, const TmxTileset& tileset, int overwrite, RunMemory& memory);

// Writes `text` as the file `path`, asking before it is replaced. Returns 0,
// or -1 after the writer's message and "error: write tmx file '%s'".
int write_tmx_file(const std::string& path, const std::string& text, int overwrite);
