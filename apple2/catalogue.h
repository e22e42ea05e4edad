// tolbern's catalogue: which disk and which DOS 3.3 files hold each of the 31
// maps. The same name stands for two maps ("MAP 10" is Pangea on the player
// master disk and Mercury on the galactic disk); `disk` tells them apart.
#pragma once

#include <array>
#include <cstdint>

#include "maps/map_rows.h"

namespace apple2 {

// A map's common columns, and the disk and files that hold it.
struct MapEntry : MapRow {
    int32_t disk;          // 0 = player master disk, 1 = galactic disk
    const char* map_file;  // 4096 tile codes
    const char* mon_file;  // 256-byte monster table
};

using MapCatalogue = std::array<MapEntry, map_count>;

namespace detail {
struct Files {
    int32_t disk;
    const char* map_file;
    const char* mon_file;
};
inline constexpr std::array<Files, map_count> files = {{
    {0, "MAP 00", "MON 00"}, {0, "MAP 03", "MON 03"}, {0, "MAP 10", "MON 10"}, {0, "MAP 11", "MON 11"},
    {0, "MAP 20", "MON 20"}, {0, "MAP 21", "MON 21"}, {0, "MAP 22", "MON 22"}, {0, "MAP 23", "MON 23"},
    {0, "MAP 30", "MON 30"}, {0, "MAP 31", "MON 31"}, {0, "MAP 32", "MON 32"}, {0, "MAP 33", "MON 33"},
    {0, "MAP 40", "MON 40"}, {0, "MAP 41", "MON 41"}, {1, "MAP 10", "MON 10"}, {1, "MAP 20", "MON 20"},
    {1, "MAP 30", "MON 30"}, {1, "MAP 32", "MON 32"}, {1, "MAP 40", "MON 40"}, {1, "MAP 41", "MON 41"},
    {1, "MAP 50", "MON 50"}, {1, "MAP 60", "MON 60"}, {1, "MAP 61", "MON 61"}, {1, "MAP 70", "MON 70"},
    {1, "MAP 71", "MON 71"}, {1, "MAP 80", "MON 80"}, {1, "MAP 81", "MON 81"}, {1, "MAP 82", "MON 82"},
    {1, "MAP 90", "MON 90"}, {1, "MAP 92", "MON 92"}, {1, "MAP 93", "MON 93"},
}};
constexpr MapCatalogue make_catalogue() {
    MapCatalogue catalogue{};
    for (int i = 0; i < map_count; ++i) {
        catalogue[i] = {map_rows[i], files[i].disk, files[i].map_file, files[i].mon_file};
    }
    return catalogue;
}
}  // namespace detail

inline constexpr MapCatalogue map_catalogue = detail::make_catalogue();

}  // namespace apple2
