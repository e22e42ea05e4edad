#include "map_output.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "bitmap.h"
#include "png.h"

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

namespace {

// Asks before an existing file is replaced. True when `path` may be written.
bool may_write(const char* path, int overwrite) {
    if (overwrite != 0) return true;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::status(path, error))) return true;
    std::printf("'%s' already exists\n", path);
    return ask_yes_no("overwrite ?") == 1;
}

// Opens `path`, hands the stream to `write` and closes it. A failure to
// write or to close prints "error: write <kind> '<path>'". Returns 0 or -1.
template <class Write>
int write_through_stream(const char* path, const char* kind, Write write) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::printf("error: open '%s'\n", path);
        return -1;
    }
    int result = write(file);
    // Closing flushes what is left; a failure there is a failed write too.
    if (std::fclose(file) != 0) result = -1;
    if (result < 0) {
        std::printf("error: write %s '%s'\n", kind, path);
        return -1;
    }
    return 0;
}

// Does the image hold the pixels its size and bit count promise?
bool pixels_are_complete(const MapImage& image) {
    return image.pixels.size() >= static_cast<uint64_t>(image.width) * image.height * ((image.bit_count + 7) / 8);
}

}  // namespace

int write_bitmap_file(const char* path, const MapImage& image, int overwrite) {
    BitmapHeader header;
    if (create_bitmap_header(header, image.width, image.height, static_cast<uint16_t>(image.bit_count)) != 0 ||
        image.bit_count != header.bit_count || (!image.make_pair_row && !pixels_are_complete(image))) {
        std::printf("error: create bitmap header\n");
        return -1;
    }
    if (!may_write(path, overwrite)) return -1;
    return write_through_stream(path, "bitmap", [&](std::FILE* file) {
        if (image.make_pair_row)
            return write_bitmap_pairs(file, header, image.palette, image.make_pair_row, image.same_pair_row);
        const bool stored = image.rows_stored && image.stored_rows.size() == header.data_length;
        return write_bitmap(file, header, image.palette, image.pixels.data(),
                            stored ? image.stored_rows.data() : nullptr);
    });
}

int write_png_file(const char* path, const MapImage& image, int overwrite) {
    if (!png_size_fits(image.width, image.height, image.bit_count) || !pixels_are_complete(image)) {
        std::printf("error: create png header\n");
        return -1;
    }
    if (!may_write(path, overwrite)) return -1;
    return write_through_stream(path, "png", [&](std::FILE* file) { return write_png(file, image); });
}
