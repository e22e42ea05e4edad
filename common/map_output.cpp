#include "map_output.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "bitmap.h"

int ask_yes_no(const char* question) {
    std::printf("%s (Y or N): ", question);
    std::fflush(stdout);
    for (;;) {
        const int c = std::getchar();
        if (c == 'y' || c == 'Y') return 1;
        if (c == 'n' || c == 'N') return 0;
        if (c == EOF) return 0;  // input has ended: no answer will come, so it counts as no
    }
}

int write_bitmap_file(const char* path, const MapImage& image, int overwrite) {
    BitmapHeader header;
    if (create_bitmap_header(header, image.width, image.height, static_cast<uint16_t>(image.bit_count)) != 0 ||
        image.bit_count != header.bit_count ||
        image.pixels.size() < static_cast<uint64_t>(image.width) * image.height * ((image.bit_count + 7) / 8)) {
        std::printf("error: create bitmap header\n");
        return -1;
    }
    if (overwrite == 0) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::status(path, error))) {
            std::printf("'%s' already exists\n", path);
            if (ask_yes_no("overwrite ?") != 1) return -1;
        }
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::printf("error: open '%s'\n", path);
        return -1;
    }
    int result = write_bitmap(file, header, image.palette, image.pixels.data());
    // Closing flushes what is left; a failure there is a failed write too.
    if (std::fclose(file) != 0) result = -1;
    if (result < 0) {
        std::printf("error: write bitmap '%s'\n", path);
        return -1;
    }
    return 0;
}
