// The 31 maps every program renders, in rendering order. The columns common
// to the three releases stand here once; each program's catalogue adds the
// columns that say where its release keeps a map.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

constexpr int map_count = 31;

struct MapRow {
    int32_t era;        // 0-4 on the five Earth surfaces, else -1
    int32_t outdoor;    // 1 = surface map (edges join), 0 = town, castle, village
    int32_t trust_map;  // 1 = the map's tile wins over a disagreeing monster slot
    const char* bmp_name;
    const char* title;
};

inline constexpr std::array<MapRow, map_count> map_rows = {{
    {0, 1, 0, "u2.Legends.bmp", "Legends"},
    {-1, 0, 0, "u2.Legends.Minax's_Castle.bmp", "Legends Minax's Castle"},
    {1, 1, 0, "u2.Pangea.bmp", "Pangea"},
    {-1, 0, 0, "u2.Pangea.Baradin's_Town.bmp", "Pangea Baradin's Town"},
    {2, 1, 0, "u2.BC.bmp", "B.C."},
    {-1, 0, 0, "u2.BC.Le_Jester.bmp", "B.C. Le Jester"},
    {-1, 0, 0, "u2.BC.Towne_Linda.bmp", "B.C. Towne Linda"},
    {-1, 0, 0, "u2.BC.British's_Castle.bmp", "B.C. British's Castle"},
    {3, 1, 0, "u2.AD.bmp", "A.D."},
    {-1, 0, 0, "u2.AD.Port_Bonifice.bmp", "A.D. Port Bonifice"},
    {-1, 0, 0, "u2.AD.New_San_Antonio.bmp", "A.D. New San Antonio"},
    {-1, 0, 0, "u2.AD.British's_Castle.bmp", "A.D. British's Castle"},
    {4, 1, 0, "u2.Aftermath.bmp", "Aftermath"},
    {-1, 0, 0, "u2.Aftermath.Pirate's_Harbor.bmp", "Aftermath Pirate's Harbor"},
    {-1, 1, 0, "u2.Mercury.bmp", "Mercury"},
    {-1, 1, 0, "u2.Venus.bmp", "Venus"},
    {-1, 1, 0, "u2.Mars.bmp", "Mars"},
    {-1, 0, 0, "u2.Mars.Towne_Mary.bmp", "Mars Towne Mary"},
    {-1, 1, 0, "u2.Jupiter.bmp", "Jupiter"},
    {-1, 0, 1, "u2.Jupiter.Village.bmp", "Jupiter Village"},
    {-1, 1, 0, "u2.Saturn.bmp", "Saturn"},
    {-1, 1, 0, "u2.Uranus.bmp", "Uranus"},
    {-1, 0, 0, "u2.Uranus.New_Jester.bmp", "Uranus New Jester"},
    {-1, 1, 0, "u2.Neptune.bmp", "Neptune"},
    {-1, 0, 0, "u2.Neptune.Computer_Camp.bmp", "Neptune Computer Camp"},
    {-1, 1, 0, "u2.Pluto.bmp", "Pluto"},
    {-1, 0, 0, "u2.Pluto.Tommersville.bmp", "Pluto Tommersville"},
    {-1, 0, 0, "u2.Pluto.Town_Makler.bmp", "Pluto Town Makler"},
    {-1, 1, 0, "u2.X.bmp", "X"},
    {-1, 0, 0, "u2.X.Towne_Basko.bmp", "X Towne Basko"},
    {-1, 0, 0, "u2.X.Ozy's_Palace.bmp", "X Ozy's Palace"},
}};

// The name a map is chosen by and written under, without "u2." and the
// extension: "u2.BC.Le_Jester.bmp" -> "BC.Le_Jester".
constexpr std::string_view short_name(const MapRow& row) {
    std::string_view name = row.bmp_name;
    name.remove_prefix(3);
    name.remove_suffix(4);
    return name;
}
