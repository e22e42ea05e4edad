// HFE images made from a floppy's plain sectors (cylinder, head, sector 1
// first), for the tests: each track written as IBM MFM with the standard
// gaps, at the data rate and speed of the drive the disk belongs in, and
// with the options a test asks for.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace hfe {

struct HfeGeometry {
    int cylinders;
    int heads;
    int sectors_per_track;
    int bytes_per_sector;
    int kilobits_per_second;  // 250 or 500
    int rpm;                  // 300 or 360
};

struct Chs {
    int cylinder;
    int head;
    int sector;
};

struct HfeOptions {
    std::vector<Chs> missing = {};       // neither ID nor data written
    std::vector<Chs> bad_data_crc = {};  // a data CRC that does not hold
    std::vector<Chs> deleted = {};       // the deleted-data mark
    bool v3 = false;  // "HXCHFEV3", with an index, a no-op, a rate and a skip opcode on every side
    // Each side starts this many cells later than the index (the cells
    // before it move to the end), so that a sector may run over the end.
    size_t rotate_cells = 0;
    // Each cylinder on two tracks, as a drive of 80 tracks reads a disk of
    // 40 (tracks 2c and 2c + 1 hold cylinder c's sectors).
    bool double_step = false;
};

std::vector<uint8_t> make_hfe_image(std::span<const uint8_t> disk, const HfeGeometry& geometry,
                                    const HfeOptions& options = {});

// The geometry of a PC floppy of that many kilobytes (160 to 1,440), of
// the PC-98 2HD disk (1,232) and of its two 2DD disks (640, 720).
HfeGeometry pc_floppy_geometry(int kilobytes);
HfeGeometry pc98_disk_geometry(int kilobytes);

}  // namespace hfe
