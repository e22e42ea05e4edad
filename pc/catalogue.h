// ostrune's catalogue: where the IBM PC release keeps each of the 31 maps.
#pragma once

#include <array>
#include <cstdint>

#include "maps/map_rows.h"

namespace pc {

// A map's common columns, and the two files that hold it.
struct MapEntry : MapRow {
    const char* map_file;  // 4096 tile codes
    const char* mon_file;  // 256-byte monster table
};

using MapCatalogue = std::array<MapEntry, map_count>;

namespace detail {
struct Files {
    const char* map_file;
    const char* mon_file;
};
inline constexpr std::array<Files, map_count> files = {{
    {"MAPX00", "MONX00"}, {"MAPX03", "MONX03"}, {"MAPX10", "MONX10"}, {"MAPX11", "MONX11"},
    {"MAPX20", "MONX20"}, {"MAPX21", "MONX21"}, {"MAPX22", "MONX22"}, {"MAPX23", "MONX23"},
    {"MAPX30", "MONX30"}, {"MAPX31", "MONX31"}, {"MAPX32", "MONX32"}, {"MAPX33", "MONX33"},
    {"MAPX40", "MONX40"}, {"MAPX41", "MONX41"}, {"MAPG10", "MONG10"}, {"MAPG20", "MONG20"},
    {"MAPG30", "MONG30"}, {"MAPG32", "MONG32"}, {"MAPG40", "MONG40"}, {"MAPG41", "MONG41"},
    {"MAPG50", "MONG50"}, {"MAPG60", "MONG60"}, {"MAPG61", "MONG61"}, {"MAPG70", "MONG70"},
    {"MAPG71", "MONG71"}, {"MAPG80", "MONG80"}, {"MAPG81", "MONG81"}, {"MAPG82", "MONG82"},
    {"MAPG90", "MONG90"}, {"MAPG92", "MONG92"}, {"MAPG93", "MONG93"},
}};
constexpr MapCatalogue make_catalogue() {
    MapCatalogue catalogue{};
    for (int i = 0; i < map_count; ++i) {
        catalogue[i] = {map_rows[i], files[i].map_file, files[i].mon_file};
    }
    return catalogue;
}
}  // namespace detail

inline constexpr MapCatalogue map_catalogue = detail::make_catalogue();

}  // namespace pc
