// Writers of the image forms a PC-98 floppy circulates in, made from the
// disk's plain sectors (cylinder, head, sector order), for the tests: D88,
// NFD r0 and r1, FDI with any header size, DIP and DCP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "disk/fat12.h"

namespace pc98 {

// How the D88 writer lays the disk out.
struct D88Layout {
    bool shuffled = false;     // tracks last to first, sectors odd ones first
    bool second_disk = false;  // a second disk follows the first in the file
};

std::vector<uint8_t> make_d88_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format,
                                    const D88Layout& layout = {});
// The offset of the 16-byte header of the k-th sector stored for a track in
// an unshuffled D88 image, and that of the track's entry in the table.
std::size_t d88_sector_header_at(const fat12::DiskFormat& format, int track, int k);
std::size_t d88_track_entry_at(int track);

std::vector<uint8_t> make_nfd_r0_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format);
std::vector<uint8_t> make_nfd_r1_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format);
std::vector<uint8_t> make_fdi_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format,
                                    uint32_t header_bytes);
std::vector<uint8_t> make_dip_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format);
std::vector<uint8_t> make_dcp_image(std::span<const uint8_t> disk, const fat12::DiskFormat& format);

}  // namespace pc98
