// The run every program makes: tiles, one image, the data of all maps, then
// map by map in catalogue order render, colour (where the release has a
// colour step) and write. A release is a record of its own namespace with
// the sheet the image is sized from and the type of one map's data; its
// steps are free functions found beside it:
//
//   struct Run {
//       using Block = ...;  // one map's data
//       TileSheet sheet;
//       ...                 // whatever else the steps need
//   };
//   int read_tiles(Run& run);                               // 0, or -1 after its error line
//   int read_blocks(Run& run, std::span<Run::Block> blocks); // 0, or -1 after its error line
//   void draw_map(Run& run, MapImage& image, int map, const Run::Block& block);
//   int color_map(Run& run, MapImage& image, int map);      // 0, or -1 after its error line
//
// The exit status is 0 once every map is written, else 1; the first failure
// ends the run and the files written before it stay.
#pragma once

#include <cstdio>
#include <new>
#include <span>
#include <vector>

#include "command_line.h"
#include "image.h"
#include "map_output.h"
#include "map_rows.h"
#include "render.h"

// The settings of a run that every program has.
struct RunSettings {
    RenderOptions render;
    int overwrite = 0;  // replace existing files without asking
};

template <class Release>
int run_maps(Release& release, const RunSettings& settings) {
    MapImage image;
    std::vector<typename Release::Block> blocks;
    if (read_tiles(release) != 0) return 1;
    if (size_map_image(image, release.sheet) != 0) return 1;
    try {
        blocks.resize(map_count);
    } catch (const std::bad_alloc&) {
        std::printf("error: memory exhausted!\n");
        return 1;
    }
    if (read_blocks(release, std::span<typename Release::Block>(blocks)) != 0) return 1;
    for (int i = 0; i < map_count; ++i) {
        draw_map(release, image, i, blocks[static_cast<size_t>(i)]);
        if (color_map(release, image, i) != 0) return 1;
        const char* name = map_rows[static_cast<size_t>(i)].bmp_name;
        if (write_bitmap_file(name, image, settings.overwrite) != 0) {
            std::printf("error: write bitmap file '%s'\n", name);
            return 1;
        }
    }
    return 0;
}

// Option rows the programs share, for settings records with a `run` member
// (RunSettings) and, for -s, `shape_path` and `use_shape_bitmap`.
template <class Settings>
inline constexpr Option<Settings> shape_option{
    {"-s", "--shape"}, "error: no shape bitmap filename",
    [](Settings& s, const char* path) {
        s.shape_path = path;
        s.use_shape_bitmap = 1;
    },
    "        -s|--shape SHAPES-BMP   read shape data from specified file\n"};
template <class Settings>
inline constexpr Option<Settings> no_npcs_option{{"-n", "--no-npcs"}, nullptr,
                                                 [](Settings& s, const char*) { s.run.render.no_npcs = true; },
                                                 "        -n|--no-npcs            draw no NPCs/monsters\n"};
template <class Settings>
inline constexpr Option<Settings> no_mon_files_option{
    {"--no-mon-files"}, nullptr, [](Settings& s, const char*) { s.run.render.no_mon_files = true; },
    "           --no-mon-files       not use NPCs/monsters data files\n"};
template <class Settings>
inline constexpr Option<Settings> ignore_diff_option{
    {"--ignore-diff"}, nullptr, [](Settings& s, const char*) { s.run.render.ignore_diff = true; },
    "           --ignore-diff        ignore difference of map and mon data\n"
    "                                use mon data\n"};
template <class Settings>
inline constexpr Option<Settings> time_doors_option{{"-t", "--time-doors"}, nullptr,
                                                    [](Settings& s, const char*) { s.run.render.time_doors = true; },
                                                    "        -t|--time-doors         draw time doors\n"};
template <class Settings>
inline constexpr Option<Settings> overwrite_option{{"--overwrite"}, nullptr,
                                                   [](Settings& s, const char*) { s.run.overwrite = 1; },
                                                   "           --overwrite          overwrite output files\n"};
template <class Settings>
inline constexpr Option<Settings> help_option{{"-?", "--help"}, nullptr, nullptr,
                                              "        -?|--help               print usage\n", OptionAction::help};
