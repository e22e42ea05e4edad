// Choosing maps by name: the words of --map, each a catalogue number (1-31),
// an output name without "u2." and the extension ("BC.Le_Jester") or a title
// ("B.C. Le Jester"), in any letter case; commas separate several.
#pragma once

#include <array>
#include <span>
#include <string>

#include "maps/map_rows.h"

using MapSelection = std::array<bool, map_count>;

inline constexpr MapSelection all_maps = [] {
    MapSelection all{};
    all.fill(true);
    return all;
}();

// The catalogue index a name stands for, or -1.
int find_map(const std::string& name);

// Sets `selection` to the maps the words name, or to every map when there
// are no words. Returns 0, or -1 after "error: unknown map '%s'".
int select_maps(std::span<const char* const> words, MapSelection& selection);

// "u2.Legends" + extension: the file name a map is written under.
std::string map_file_name(int map, const char* extension);
