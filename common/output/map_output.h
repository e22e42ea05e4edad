// Writing a map image under its file name, asking before an existing file is
// replaced: the image's pixels, a bitmap file's rows made by the renderer, or
// the rows of a line-doubled colour step made while the file is written.
#pragma once

#include <cstdio>
#include <string>
#include <variant>

#include "image/bitmap.h"
#include "image/image.h"
#include "output/thumbnail.h"
#include "png/png.h"

// The memory one run owns and passes down: its fresh pages and the buffers
// the writers keep from map to map.
struct RunMemory {
    PageArena pages;
    BitmapScratch bitmap{&pages, {}};
    PngScratch png;
    ThumbnailSums thumbnail;  // an atlas's thumbnails
    PageBuffer thumbnail_row;
};

// Each returns 0 when the file was written, -1 otherwise (also when the user
// declines to overwrite). `memory` may be null for a file written once.
int write_bitmap_file(const char* path, const MapImage& image, int overwrite, RunMemory* memory = nullptr);
// The same for a PNG file.
int write_png_file(const char* path, const MapImage& image, int overwrite, RunMemory* memory = nullptr,
                   PngCompression compression = PngCompression::small);
// A bitmap file of `rows`, the pixel data as the file stores it, of an image
// of the size, bit count and palette of `image`.
int write_bitmap_file(const char* path, const MapImage& image, const FileRows& rows, int overwrite,
                      RunMemory* memory = nullptr);

// Prints "<question> (Y or N): " and reads standard input up to the first
// y/Y/n/N. Returns 1 for yes, 0 for no and 0 when input ends first.
int ask_yes_no(const char* question);

// Asks before an existing file is replaced. True when `path` may be written.
bool may_write(const char* path, int overwrite);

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

// The header of a bitmap file of the image's size and bit count, or false
// after "error: create bitmap header".
bool make_bitmap_header(const MapImage& image, BitmapHeader& header);

// A bitmap file whose rows `maker` makes while it is written (see
// write_bitmap_pairs), of an image of the size, bit count and palette of
// `image`.
template <PairRowMaker Maker>
int write_bitmap_file(const char* path, const MapImage& image, const Maker& maker, int overwrite,
                      RunMemory& memory) {
    BitmapHeader header;
    if (!make_bitmap_header(image, header)) return -1;
    if (!may_write(path, overwrite)) return -1;
    return write_through_stream(path, "bitmap", [&](std::FILE* file) {
        return write_bitmap_pairs(file, header, image.palette, maker, memory.bitmap);
    });
}
