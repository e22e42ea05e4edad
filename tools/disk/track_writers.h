// Writers of the track-keeping floppy forms, for the tests: ImageDisk (IMD)
// and Teledisk (TD0, plain or with advanced compression), made from a
// disk's plain sectors (cylinder, head, sector 1 first), and the LZHUF
// compressor the compressed form needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "disk/track_images.h"

namespace track_image {

// A change to one sector as written.
struct SectorChange {
    int cylinder;
    int head;
    int sector;
    int mark;  // a SectorMark, or -1: the sector is left out of its track
};

struct TrackWriterOptions {
    std::vector<SectorChange> changes;
    bool comment = true;  // a comment block (IMD: always one)
    // Where each track's header starts in the written file (TD0: in the
    // uncompressed data after the 12-byte header), filled when given.
    std::vector<std::size_t>* track_offsets = nullptr;
};

std::vector<uint8_t> make_imd_image(std::span<const uint8_t> disk, const DiskGeometry& geometry,
                                    const TrackWriterOptions& options = {});
std::vector<uint8_t> make_td0_image(std::span<const uint8_t> disk, const DiskGeometry& geometry, bool compressed,
                                    const TrackWriterOptions& options = {});

// Teledisk's advanced compression of `bytes` (what follows the header).
std::vector<uint8_t> compress_lzhuf(std::span<const uint8_t> bytes);

}  // namespace track_image
