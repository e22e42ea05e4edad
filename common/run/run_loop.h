// The run every program makes: tiles, one image, the data of the maps, then
// map by map in catalogue order draw (and colour, where the release has a
// colour step) and write. A release is a record with the sheet the image is
// sized from and the type of one map's data (SheetRun below, or a record of
// the release's own namespace); its steps are free functions of that
// namespace, found beside it, which the concept MapRelease below names:
//
//   int read_tiles(Run& run, RunMemory& memory);              // 0, or -1 after its error line
//   int read_blocks(Run& run, RunMemory& memory,              // the selected maps' data;
//                   std::span<Run::Block> blocks,
//                   const MapSelection& selected);            // 0, or -1 after its error line
//   Rows draw_map(Run& run, RunMemory& memory, MapImage& image, int map,
//                 const Run::Block& block, DrawTarget target,
//                 std::vector<MapDifference>* differences);   // what the writer writes
//   std::string describe_map(const Run& run, int map);        // where the release keeps it
//   AtlasRelease describe_release(const Run& run);            // its name in the atlas
//   void record_map(const Run& run, const Run::Block& block,  // the codes and monster table
//                   AtlasMap& map);                           // of a map, for the atlas
//   int make_tileset(Run& run, TmxTileset& tileset);          // -f tmx: the run's tiles;
//                                                             // 0, or -1 after its error line
//   int choose_layers(Run& run, int map,                      // -f tmx: what the map shows
//                     const Run::Block& block,                // as tiles of the tileset;
//                     MapLayers& layers,                      // 0, or -1 after its error line
//                     std::vector<MapDifference>* differences);
//
// A Tiled run (-f tmx) draws no pixels: it writes the tileset once, then
// each map's layers as a .tmx file (tmx.h).
//
// Rows is a std::variant of NotDrawn (the step failed after its error line),
// DrawnPixels, FileRows or a PairRowMaker (bitmap.h). The run owns its
// memory (RunMemory) and passes it down. The exit status is 0 once every
// selected map is written, else 1; the first failure ends the run and the
// files written before it stay.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <concepts>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/fresh_memory.h"
#include "image/bitmap.h"
#include "image/image.h"
#include "maps/map_rows.h"
#include "maps/map_selection.h"
#include "output/atlas.h"
#include "output/map_output.h"
#include "output/tmx.h"
#include "render/render.h"
#include "run/command_line.h"

// The settings of a run that every program has.
struct RunSettings {
    RenderOptions render;
    int overwrite = 0;                   // replace existing files without asking
    const char* output_folder = nullptr; // -o; none = the current folder
    const char* format = "bmp";          // -f, as given
    std::vector<const char*> maps;       // the words of --map; none = every map
    bool list = false;                   // -l: print the catalogue instead of rendering
    bool atlas = false;                  // --atlas: the viewer page beside the maps
    PngCompression png = PngCompression::small;  // --fast-png: quick and larger
};

// The record a run carries from step to step when the tile sheet is all it
// needs besides its settings. The steps stand in the namespace of Settings.
template <class Settings, class MapBlock>
struct SheetRun {
    using Block = MapBlock;
    const Settings& settings;
    TileSheet sheet;
};

// The tiles of -s: the bitmap divided into the given grid. Returns 0, or -1
// after "error: read shape bitmap '%s'".
int read_shape_option(const char* path, TileSheet& sheet, int tiles_across, int tiles_down);

// "bmp", "png" or "tmx" in any letter case. Returns 0, or -1 after "error: unknown
// format '%s'".
int find_image_format(const char* name, ImageFormat& format);

// The file a map is written to: its catalogue name with the format's
// extension, inside the output folder when there is one.
std::string map_output_path(const RunSettings& settings, ImageFormat format, int map);

// Creates the output folder and its missing parents. Returns 0, or -1 after
// "error: output folder '%s': <reason>".
int make_output_folder(const char* folder);

// Writes the image in the format. Returns 0, or -1 after the writer's own
// message and "error: write bitmap file '%s'" (BMP) or "error: write png
// file '%s'" (PNG).
int write_map_file(const std::string& path, const MapImage& image, ImageFormat format, int overwrite,
                   RunMemory& memory, PngCompression compression = PngCompression::small);
// The same for rows made for a bitmap file.
int write_map_file(const std::string& path, const MapImage& image, const FileRows& rows, int overwrite,
                   RunMemory& memory);
template <PairRowMaker Maker>
int write_map_file(const std::string& path, const MapImage& image, const Maker& maker, int overwrite,
                   RunMemory& memory) {
    if (write_bitmap_file(path.c_str(), image, maker, overwrite, memory) != 0) {
        std::printf("error: write bitmap file '%s'\n", path.c_str());
        return -1;
    }
    return 0;
}

// Writes what a draw step gave. Returns 0, or -1 after the error lines.
template <class... Rows>
int write_map_rows(const std::string& path, const MapImage& image, const std::variant<Rows...>& rows,
                   ImageFormat format, int overwrite, RunMemory& memory, PngCompression compression) {
    return std::visit(
        [&](const auto& made) {
            using Made = std::decay_t<decltype(made)>;
            if constexpr (std::is_same_v<Made, NotDrawn>) {
                return -1;
            } else if constexpr (std::is_same_v<Made, DrawnPixels>) {
                return write_map_file(path, image, format, overwrite, memory, compression);
            } else {
                return write_map_file(path, image, made, overwrite, memory);
            }
        },
        rows);
}

// The thumbnail of the map just written, made from the rows it was written
// from: the image's pixels, a bitmap file's rows, or the rows of a line pair
// maker made once more. Returns 0, or -1 after "error: memory exhausted!".
template <class... Rows>
int make_thumbnail(const MapImage& image, const std::variant<Rows...>& rows, RunMemory& memory,
                   MapImage& thumbnail) {
    ThumbnailSums& sums = memory.thumbnail;
    const auto exhausted = [] {
        std::printf("error: memory exhausted!\n");
        return -1;
    };
    if (!start_thumbnail(sums, image)) return exhausted();
    const size_t stored = static_cast<size_t>(std::max(bitmap_row_size(static_cast<int32_t>(image.width),
                                                                       image.bit_count), 0));
    const bool made = std::visit(
        [&](const auto& drawn) {
            using Made = std::decay_t<decltype(drawn)>;
            if constexpr (std::is_same_v<Made, NotDrawn>) {
                return true;
            } else if constexpr (std::is_same_v<Made, DrawnPixels>) {
                const size_t row = size_t{image.width} * static_cast<size_t>((image.bit_count + 7) / 8);
                if (image.pixels.size() < row * image.height) return true;
                add_thumbnail_pixels(sums, image.pixels.data(), row);
                return true;
            } else if constexpr (std::is_same_v<Made, FileRows>) {
                if (drawn.size < stored * image.height) return true;
                for (uint32_t y = 0; y < image.height; ++y)  // bottom row first
                    add_thumbnail_row(sums, y, 1, drawn.data + (image.height - 1 - y) * stored, RowForm::stored);
                return true;
            } else {
                if (!memory.thumbnail_row.resize(stored)) return false;
                uint8_t* const row = memory.thumbnail_row.data();
                const bool one_box = sums.factor % 2 == 0;  // both lines of a pair fall into one box
                for (uint32_t pair = 0; 2 * pair < image.height; ++pair) {
                    make_pair_row(drawn, pair, row);
                    const uint32_t lines = 2 * pair + 1 < image.height ? 2 : 1;
                    if (one_box || lines == 1) {
                        add_thumbnail_row(sums, 2 * pair, lines, row, RowForm::stored);
                    } else {
                        add_thumbnail_row(sums, 2 * pair, 1, row, RowForm::stored);
                        add_thumbnail_row(sums, 2 * pair + 1, 1, row, RowForm::stored);
                    }
                }
                return true;
            }
        },
        rows);
    if (!made || !finish_thumbnail(sums, thumbnail)) return exhausted();
    return 0;
}

// The steps a release supplies (see the top of this file).
template <class Run>
concept MapRelease = requires(Run& run, const Run& done, RunMemory& memory, MapImage& image, int map,
                              std::span<typename Run::Block> blocks, const MapSelection& selected,
                              const typename Run::Block& block, DrawTarget target,
                              std::vector<MapDifference>* differences, AtlasMap& page, TmxTileset& tileset,
                              MapLayers& layers) {
    { run.sheet } -> std::convertible_to<const TileSheet&>;
    { read_tiles(run, memory) } -> std::same_as<int>;
    { read_blocks(run, memory, blocks, selected) } -> std::same_as<int>;
    { std::holds_alternative<NotDrawn>(draw_map(run, memory, image, map, block, target, differences)) };
    { describe_map(done, map) } -> std::convertible_to<std::string>;
    { describe_release(done) } -> std::same_as<AtlasRelease>;
    record_map(done, block, page);
    { make_tileset(run, tileset) } -> std::same_as<int>;
    { choose_layers(run, map, block, layers, differences) } -> std::same_as<int>;
};

// One line of --list: number, output file name, title, where the map is kept.
void print_map_line(int map, const std::string& file_name, const std::string& where);
// The line of --list -f tmx after the maps: the tileset's files.
void print_tileset_line(const char* release);

// The Tiled files of a run (-f tmx): the tileset, then each selected map's
// layers. Returns the exit status.
template <MapRelease Release>
int write_tiled_maps(Release& release, const RunSettings& settings, std::span<const typename Release::Block> blocks,
                     const MapSelection& selected, RunMemory& memory) {
    TmxTileset tileset;
    if (make_tileset(release, tileset) != 0) return 1;
    if (write_tileset_files(settings.output_folder, tileset, settings.overwrite, memory) != 0) return 1;
    const AtlasRelease described = describe_release(release);
    MapLayers layers;
    for (int i = 0; i < map_count; ++i) {
        if (!selected[static_cast<size_t>(i)]) continue;
        const auto& block = blocks[static_cast<size_t>(i)];
        AtlasMap record;
        record.map = i;
        record_map(release, block, record);
        if (choose_layers(release, i, block, layers, &record.differences) != 0) return 1;
        const TmxMapInfo info{described.label, tileset.tile_width, tileset.tile_height,
                              settings.render.time_doors, &record};
        if (write_tmx_file(map_output_path(settings, ImageFormat::tmx, i), map_xml(info, layers),
                           settings.overwrite) != 0)
            return 1;
    }
    return 0;
}

template <MapRelease Release>
int run_maps(Release& release, const RunSettings& settings) {
    ImageFormat format = ImageFormat::bmp;
    MapSelection selected{};
    if (find_image_format(settings.format, format) != 0) return 1;
    if (select_maps(settings.maps, selected) != 0) return 1;
    if (settings.list) {
        for (int i = 0; i < map_count; ++i) {
            if (selected[static_cast<size_t>(i)]) {
                print_map_line(i, map_output_path(RunSettings{}, format, i), describe_map(release, i));
            }
        }
        if (format == ImageFormat::tmx) print_tileset_line(describe_release(release).label);
        return 0;
    }
    if (settings.atlas && format == ImageFormat::tmx) {
        std::printf("error: --atlas shows bmp or png maps, not tmx\n");
        return 1;
    }
    if (settings.atlas && !atlas_available()) {
        std::printf("error: this build has no atlas\n");
        return 1;
    }
    if (settings.output_folder != nullptr && make_output_folder(settings.output_folder) != 0) return 1;

    using Block = typename Release::Block;
    static_assert(std::is_trivially_copyable_v<Block> && std::is_trivially_default_constructible_v<Block>);
    RunMemory memory;
    MapImage image;
    // Some 140 KB for the PC: made present at once, beside the map's rows.
    PageBuffer block_bytes;
    Atlas atlas;
    MapImage thumbnail;  // each map's in turn, for the atlas
    if (read_tiles(release, memory) != 0) return 1;
    if (size_map_image(image, release.sheet, &memory.pages) != 0) return 1;
    if (!block_bytes.resize(map_count * sizeof(Block), &memory.pages)) {
        std::printf("error: memory exhausted!\n");
        return 1;
    }
    if (settings.atlas) atlas.maps.reserve(map_count);
    // Zero bytes are zero records.
    const std::span<Block> blocks(reinterpret_cast<Block*>(block_bytes.data()), map_count);
    if (read_blocks(release, memory, blocks, selected) != 0) return 1;
    if (format == ImageFormat::tmx)
        return write_tiled_maps(release, settings, std::span<const Block>(blocks), selected, memory);
    const DrawTarget target = format == ImageFormat::bmp ? DrawTarget::bitmap_file : DrawTarget::pixels;
    for (int i = 0; i < map_count; ++i) {
        if (!selected[static_cast<size_t>(i)]) continue;
        const Block& block = blocks[static_cast<size_t>(i)];
        AtlasMap* page = nullptr;
        if (settings.atlas) {
            page = &atlas.maps.emplace_back();
            page->map = i;
            page->file = map_output_path(RunSettings{}, format, i);
            page->thumbnail = "thumbnails/" + map_output_path(RunSettings{}, ImageFormat::png, i);
            page->width = image.width;
            page->height = image.height;
            record_map(release, block, *page);
        }
        const auto rows =
            draw_map(release, memory, image, i, block, target, page != nullptr ? &page->differences : nullptr);
        if (std::holds_alternative<NotDrawn>(rows)) return 1;
        if (write_map_rows(map_output_path(settings, format, i), image, rows, format, settings.overwrite, memory,
                           settings.png) != 0)
            return 1;
        if (page != nullptr && (make_thumbnail(image, rows, memory, thumbnail) != 0 ||
                                write_thumbnail(settings.output_folder, *page, thumbnail, memory.png) != 0)) {
            return 1;
        }
    }
    if (settings.atlas) {
        atlas.release = describe_release(release);
        atlas.tile_width = release.sheet.tile_width;
        atlas.tile_height = release.sheet.tile_height;
        atlas.time_doors_drawn = settings.render.time_doors;
        if (write_atlas(settings.output_folder, atlas) != 0) return 1;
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
// -n, then the rows of the programs that read monster files of their own.
template <class Settings>
inline constexpr Option<Settings> monster_file_options[] = {
    {{"--no-mon-files"}, nullptr, [](Settings& s, const char*) { s.run.render.no_mon_files = true; },
     "           --no-mon-files       not use NPCs/monsters data files\n"},
    {{"--ignore-diff"}, nullptr, [](Settings& s, const char*) { s.run.render.ignore_diff = true; },
     "           --ignore-diff        ignore difference of map and mon data\n"
     "                                use mon data\n"},
};

// The last rows of every program's own options.
template <class Settings>
inline constexpr Option<Settings> closing_options[] = {
    {{"-t", "--time-doors"}, nullptr, [](Settings& s, const char*) { s.run.render.time_doors = true; },
     "        -t|--time-doors         draw time doors\n"},
    {{"--overwrite"}, nullptr, [](Settings& s, const char*) { s.run.overwrite = 1; },
     "           --overwrite          overwrite output files\n"},
    {{"-?", "--help"}, nullptr, nullptr, "        -?|--help               print usage\n", OptionAction::help},
};

// The options every program has beyond those above, in the order of the
// usage text, after the help line. A table is
//   join_options(own_options, [monster_file_options,] closing_options, output_options)
template <class Settings>
inline constexpr Option<Settings> output_options[] = {
    {{"-o", "--output"}, "error: no output folder name",
     [](Settings& s, const char* folder) { s.run.output_folder = folder; },
     "        -o|--output DIR         write the maps into DIR\n"},
    {{"-f", "--format"}, "error: no image format",
     [](Settings& s, const char* format) { s.run.format = format; },
     "        -f|--format FORMAT      write bmp (default) or png files\n"
     "                                or tmx (Tiled maps and their tileset)\n"},
    {{"--fast-png"}, nullptr, [](Settings& s, const char*) { s.run.png = PngCompression::fast; },
     "           --fast-png           write png files quickly, not as small as can be\n"},
    {{"--map"}, "error: no map name", [](Settings& s, const char* names) { s.run.maps.push_back(names); },
     "           --map SELECTION      render only these maps: numbers 1-31,\n"
     "                                names or titles, separated by commas\n"},
    {{"-l", "--list"}, nullptr, [](Settings& s, const char*) { s.run.list = true; },
     "        -l|--list               list the maps and where they are kept\n"},
    {{"--version"}, nullptr, nullptr, "           --version            print the version\n", OptionAction::version},
    {{"--atlas"}, nullptr, [](Settings& s, const char*) { s.run.atlas = true; },
     "           --atlas              also write index.html, a viewer of the maps\n"},
};
