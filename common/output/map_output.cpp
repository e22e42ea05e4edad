/*
 * Saves a map image as a bitmap or PNG file. A writer first makes sure that the image's numbers
 * and its data agree, then asks before an existing file is replaced, and opens the stream last, so
 * that a refused image or a "no" leaves the old file as it was. Both bitmap writers end in
 * write_bitmap_data, one with pixels and one with finished rows. The buffers come from the run's
 * memory, or from a scratch of the call where none is given.
 */
#include "output/map_output.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "image/bitmap.h"
#include "png/png.h"

int ask_yes_no(const char* question) {
    std::printf("%s (Y or N): ", question);
    std::fflush(stdout);
    // Other characters, the line break included, are skipped; whatever follows the answer stays
    // unread for the next question.
    for (;;) {
        const int c = std::getchar();
        if (c == 'y' || c == 'Y') return 1;
        if (c == 'n' || c == 'N') return 0;
        if (c == EOF) return 0;  // input has ended: no answer will come, so it counts as no
    }
}

bool may_write(const char* path, int overwrite) {
    if (overwrite != 0) return true;
    std::error_code error;
    // A status that cannot be read counts as no file here; whether the path can be written shows
    // when it is opened.
    if (!std::filesystem::exists(std::filesystem::status(path, error))) return true;
    std::printf("'%s' already exists\n", path);
    return ask_yes_no("overwrite ?") == 1;
}

namespace {

// Does the image hold the pixels its size and bit count promise?
bool pixels_are_complete(const MapImage& image) {
    // Widened to 64 bits before multiplying. A 4-bit pixel takes a whole byte in memory: (4 + 7) /
    // 8 = 1, so 320 x 200 needs 64000.
    return image.pixels.size() >= static_cast<uint64_t>(image.width) * image.height * ((image.bit_count + 7) / 8);
}

}  // namespace

bool make_bitmap_header(const MapImage& image, BitmapHeader& header) {
    if (create_bitmap_header(header, image.width, image.height, static_cast<uint16_t>(image.bit_count)) != 0 ||
        image.bit_count != header.bit_count) {
        std::printf("error: create bitmap header\n");
        return false;
    }
    return true;
}

namespace {

// The file of `image` with the pixel data from `pixels` (packed or padded on
// the way) or, where given, `rows` as the file stores them.
int write_bitmap_data(const char* path, const MapImage& image, const BitmapHeader& header, const uint8_t* pixels,
                      const uint8_t* rows, int overwrite, RunMemory* memory) {
    if (!may_write(path, overwrite)) return -1;
    BitmapScratch once;
    BitmapScratch& scratch = memory != nullptr ? memory->bitmap : once;
    return write_through_stream(path, "bitmap", [&](std::FILE* file) {
        return write_bitmap(file, header, image.palette, pixels, rows, scratch);
    });
}

}  // namespace

int write_bitmap_file(const char* path, const MapImage& image, int overwrite, RunMemory* memory) {
    BitmapHeader header;
    if (!make_bitmap_header(image, header)) return -1;
    if (!pixels_are_complete(image)) {
        std::printf("error: create bitmap header\n");
        return -1;
    }
    return write_bitmap_data(path, image, header, image.pixels.data(), nullptr, overwrite, memory);
}

int write_bitmap_file(const char* path, const MapImage& image, const FileRows& rows, int overwrite,
                      RunMemory* memory) {
    BitmapHeader header;
    if (!make_bitmap_header(image, header)) return -1;
    // These rows go out as they are, so the size must match exactly, where pixels may be more than
    // needed.
    if (rows.size != header.data_length) {
        std::printf("error: create bitmap header\n");
        return -1;
    }
    return write_bitmap_data(path, image, header, nullptr, rows.data, overwrite, memory);
}

int write_png_file(const char* path, const MapImage& image, int overwrite, RunMemory* memory,
                   PngCompression compression) {
    if (!png_size_fits(image.width, image.height, image.bit_count) || !pixels_are_complete(image)) {
        std::printf("error: create png header\n");
        return -1;
    }
    if (!may_write(path, overwrite)) return -1;
    PngScratch once;
    PngScratch& scratch = memory != nullptr ? memory->png : once;
    return write_through_stream(path, "png", [&](std::FILE* file) { return write_png(file, image, scratch, compression); });
}
