// make_track_image: writes a floppy's raw sectors as an ImageDisk or
// Teledisk image, for the golden comparisons and for trying the readers by
// hand. The geometry comes from the raw image's size: the IBM PC floppies
// of 160 KB to 1,440 KB and the PC-98 disks of 1.25 MB, 720 KB and 640 KB
// (720 KB is taken as the PC's: the same geometry).
//
//   make_track_image imd|td0|td0-lzhuf RAW-IMAGE OUTFILE
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/file.h"
#include "track_writers.h"

namespace {

struct Size {
    long bytes;
    track_image::DiskGeometry geometry;
};

constexpr Size sizes[] = {
    {160 * 1024, {40, 1, 8, 512}},   {180 * 1024, {40, 1, 9, 512}},    {320 * 1024, {40, 2, 8, 512}},
    {360 * 1024, {40, 2, 9, 512}},   {720 * 1024, {80, 2, 9, 512}},    {1200 * 1024, {80, 2, 15, 512}},
    {1440 * 1024, {80, 2, 18, 512}}, {0x134000, {77, 2, 8, 1024}},     {640 * 1024, {80, 2, 8, 512}},
};

}  // namespace

int main(int argc, char** argv) {
    const bool known = argc == 4 && (std::strcmp(argv[1], "imd") == 0 || std::strcmp(argv[1], "td0") == 0 ||
                                     std::strcmp(argv[1], "td0-lzhuf") == 0);
    if (!known) {
        std::printf("usage: make_track_image imd|td0|td0-lzhuf RAW-IMAGE OUTFILE\n");
        return 1;
    }
    std::vector<uint8_t> raw;
    {
        FilePtr in = open_file(argv[2], "rb");
        if (!in) {
            std::printf("error: open '%s'\n", argv[2]);
            return 1;
        }
        uint8_t block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, in.get())) > 0;) raw.insert(raw.end(), block, block + n);
    }
    const Size* size = nullptr;
    for (const Size& candidate : sizes) {
        if (static_cast<long>(raw.size()) == candidate.bytes) size = &candidate;
    }
    if (size == nullptr) {
        std::printf("error: %zu bytes is no floppy's size\n", raw.size());
        return 1;
    }
    const std::vector<uint8_t> bytes = argv[1][0] == 'i' ? track_image::make_imd_image(raw, size->geometry)
                                       : track_image::make_td0_image(raw, size->geometry, argv[1][3] == '-');
    FilePtr out = open_file(argv[3], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size() ||
        std::fclose(out.release()) != 0) {
        std::printf("error: write '%s'\n", argv[3]);
        return 1;
    }
    return 0;
}
