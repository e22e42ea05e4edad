#include "maps/map_selection.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/letters.h"

namespace {

int map_number(const std::string& name) {
    if (name.empty() || name.size() > 2) return -1;
    int number = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number >= 1 && number <= map_count ? number - 1 : -1;
}

}  // namespace

int find_map(const std::string& name) {
    if (int index = map_number(name); index >= 0) return index;
    for (int i = 0; i < map_count; ++i) {
        const MapRow& row = map_rows[static_cast<std::size_t>(i)];
        if (same_letters(name, short_name(row)) || same_letters(name, row.title)) return i;
    }
    return -1;
}

int select_maps(std::span<const char* const> words, MapSelection& selection) {
    if (words.empty()) {
        selection = all_maps;
        return 0;
    }
    selection = {};
    for (const char* word : words) {
        std::string_view rest = word;
        for (;;) {
            const std::size_t comma = rest.find(',');
            const std::string name(rest.substr(0, comma));
            const int index = find_map(name);
            if (index < 0) {
                std::printf("error: unknown map '%s'\n", name.c_str());
                return -1;
            }
            selection[static_cast<std::size_t>(index)] = true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return 0;
}

std::string map_file_name(int map, const char* extension) {
    std::string name(map_rows[static_cast<std::size_t>(map)].bmp_name);
    name.resize(name.size() - 4);
    return name + extension;
}
