// karsvik's catalogue: where MAP.DAT and HEAP.DAT keep each of the 31 maps
// and which terrain set the map draws with.
#pragma once

#include <array>
#include <cstdint>

#include "maps/map_rows.h"

namespace pc98 {

// A map's common columns, and where the two data files keep it.
struct MapEntry : MapRow {
    uint32_t map_offset;   // offset of the 4096 tile codes in MAP.DAT
    int32_t heap_offset;   // offset of the 512-byte NPC table in HEAP.DAT; -1 = none
    uint32_t terrain_base; // added to terrain codes 0-12: 0, 128 (Mercury, Venus) or 144
    uint32_t fixed_npcs;   // 1 = the four fixed records instead of a HEAP.DAT table (Pluto)
};

using MapCatalogue = std::array<MapEntry, map_count>;

namespace detail {
struct Places {
    uint32_t map_offset;
    int32_t heap_offset;
    uint32_t terrain_base;
    uint32_t fixed_npcs;
};
inline constexpr std::array<Places, map_count> places = {{
    {0x1B000, 0x3600, 0, 0},  {0xD000, 0x1A00, 0, 0},   {0x1C000, -1, 0, 0},     {0x0, 0x0, 0, 0},
    {0x1D000, -1, 0, 0},      {0x1000, 0x200, 0, 0},    {0x8000, 0x1000, 0, 0},  {0xE000, 0x1C00, 0, 0},
    {0x1E000, -1, 0, 0},      {0x2000, 0x400, 0, 0},    {0x9000, 0x1200, 0, 0},  {0xF000, 0x1E00, 0, 0},
    {0x1F000, -1, 0, 0},      {0x3000, 0x600, 0, 0},    {0x20000, -1, 128, 0},   {0x21000, -1, 128, 0},
    {0x22000, -1, 144, 0},    {0xA000, 0x1400, 144, 0}, {0x23000, -1, 144, 0},   {0x4000, 0x800, 144, 0},
    {0x24000, -1, 144, 0},    {0x25000, -1, 144, 0},    {0x5000, 0xA00, 144, 0}, {0x26000, -1, 144, 0},
    {0x6000, 0xC00, 144, 0},  {0x27000, -1, 144, 1},    {0x7000, 0xE00, 144, 0}, {0xB000, 0x1600, 144, 0},
    {0x28000, -1, 144, 0},    {0xC000, 0x1800, 144, 0}, {0x10000, 0x2000, 144, 0},
}};
constexpr MapCatalogue make_catalogue() {
    MapCatalogue catalogue{};
    for (int i = 0; i < map_count; ++i) {
        const Places& p = places[i];
        catalogue[i] = {map_rows[i], p.map_offset, p.heap_offset, p.terrain_base, p.fixed_npcs};
    }
    return catalogue;
}
}  // namespace detail

inline constexpr MapCatalogue map_catalogue = detail::make_catalogue();

}  // namespace pc98
