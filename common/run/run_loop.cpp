/*
 * Turns a run's settings into a format, a folder, paths and written files, and prints the
 * catalogue lines. run_maps settles the format first and creates any output folder before reading
 * tiles, so bad settings end the run early. Nothing is kept between calls; a step that fails
 * prints its own error line and returns -1, so callers only have to stop.
 */
#include "run/run_loop.h"

#include <cerrno>
#include <cstring>

#include "base/letters.h"
#include "image/tile_sheet.h"

int read_shape_option(const char* path, TileSheet& sheet, int tiles_across, int tiles_down) {
    if (read_shape_bitmap(path, sheet, tiles_across, tiles_down) != 0) {
        std::printf("error: read shape bitmap '%s'\n", path);
        return -1;
    }
    return 0;
}

int find_image_format(const char* name, ImageFormat& format) {
    if (same_letters(name, "bmp")) {
        format = ImageFormat::bmp;
    } else if (same_letters(name, "png")) {
        format = ImageFormat::png;
    } else if (same_letters(name, "tmx")) {
        format = ImageFormat::tmx;
    } else {
        // format keeps its earlier value here.
        std::printf("error: unknown format '%s'\n", name);
        return -1;
    }
    return 0;
}

std::string map_output_path(const RunSettings& settings, ImageFormat format, int map) {
    const char* const extension = format == ImageFormat::png   ? ".png"
                                  : format == ImageFormat::tmx ? ".tmx"
                                                               : ".bmp";
    const std::string name = map_file_name(map, extension);
    // run_maps passes default settings to get this bare name for --list and the atlas page.
    if (settings.output_folder == nullptr) return name;
    return (std::filesystem::path(settings.output_folder) / name).string();
}

int make_output_folder(const char* folder) {
    std::error_code error;
    const std::filesystem::path path(folder);
    // Joined to a name, an empty folder would give the bare name, putting the maps in the current
    // folder without a word.
    if (path.empty()) {
        std::printf("error: output folder '%s': %s\n", folder, std::strerror(ENOENT));
        return -1;
    }
    std::filesystem::create_directories(path, error);
    // The second !error keeps the reason when is_directory itself fails, instead of replacing it
    // with not_a_directory.
    if (!error && !std::filesystem::is_directory(path, error) && !error) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        std::printf("error: output folder '%s': %s\n", folder, error.message().c_str());
        return -1;
    }
    return 0;
}

int write_map_file(const std::string& path, const MapImage& image, ImageFormat format, int overwrite,
                   RunMemory& memory, PngCompression compression) {
    if (format == ImageFormat::png) {
        if (write_png_file(path.c_str(), image, overwrite, &memory, compression) != 0) {
            std::printf("error: write png file '%s'\n", path.c_str());
            return -1;
        }
        return 0;
    }
    // Every format but png lands here; run_maps hands tmx to write_tiled_maps before this point.
    if (write_bitmap_file(path.c_str(), image, overwrite, &memory) != 0) {
        std::printf("error: write bitmap file '%s'\n", path.c_str());
        return -1;
    }
    return 0;
}

int write_map_file(const std::string& path, const MapImage& image, const FileRows& rows, int overwrite,
                   RunMemory& memory) {
    if (write_bitmap_file(path.c_str(), image, rows, overwrite, &memory) != 0) {
        std::printf("error: write bitmap file '%s'\n", path.c_str());
        return -1;
    }
    return 0;
}

void print_map_line(int map, const std::string& file_name, const std::string& where) {
    // Maps count from 0 in the code and from 1 in the list: map 0 prints as " 1".
    std::printf("%2d  %-36s %-26s %s\n", map + 1, file_name.c_str(), map_rows[static_cast<size_t>(map)].title,
                where.c_str());
}

void print_tileset_line(const char* release) {
    // Four spaces match the width of "%2d  ", lining the file name up with those above.
    std::printf("    %-36s tileset of the %s tiles, picture %s\n", tileset_file, release, tileset_picture);
}
