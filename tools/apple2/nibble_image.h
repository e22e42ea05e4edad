// Nibble forms of a 140 KB disk for tests: the tracks as DOS 3.3 formats
// them (address and data fields, self-sync gaps), written as NIB, WOZ 1 or
// WOZ 2, and 2MG wrappers around sectors or nibbles. Faults can be written
// in on purpose.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace apple2 {

struct NibbleFaults {
    std::vector<std::pair<int, int>> bad_data_checksums;  // (track, logical sector)
    std::vector<std::pair<int, int>> missing_sectors;     // (track, logical sector): no fields at all
    std::vector<int> missing_tracks;                      // no sectors (NIB) or no track (WOZ)
};

// One track: its disk bytes and, for each, whether it is a self-sync byte
// (ten bits on the disk: FF and two zeros).
struct NibbleTrack {
    std::vector<uint8_t> nibbles;
    std::vector<bool> sync;
};

// `sectors` is the track's 4,096 bytes in DOS 3.3 order.
NibbleTrack make_nibble_track(const uint8_t* sectors, int track, uint8_t volume, const NibbleFaults& faults = {});

// From a 35-track image in DOS 3.3 order.
std::vector<uint8_t> build_nib_image(const std::vector<uint8_t>& dsk, const NibbleFaults& faults = {});
std::vector<uint8_t> build_woz_image(const std::vector<uint8_t>& dsk, int version, const NibbleFaults& faults = {});

// A 64-byte 2MG header and `data`; format 0 DOS 3.3 order, 1 ProDOS order,
// 2 nibbles.
std::vector<uint8_t> build_two_img(const std::vector<uint8_t>& data, uint32_t format);

}  // namespace apple2
