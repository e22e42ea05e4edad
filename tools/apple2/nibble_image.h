// Nibble forms of a 140 KB disk for tests: the tracks as DOS 3.3 formats
// them (address and data fields, self-sync gaps), written as NIB, WOZ 1 or
// WOZ 2, and 2MG wrappers around sectors or nibbles. Faults can be written
// in on purpose, and the marks of copy-protected originals (other
// prologues, no epilogues, longer gaps, tracks off their place in a WOZ
// track map).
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

// How the tracks are laid out; the default is DOS 3.3's own.
struct NibbleLayout {
    uint8_t address_prologue[3] = {0xD5, 0xAA, 0x96};
    uint8_t data_prologue[3] = {0xD5, 0xAA, 0xAD};
    bool epilogues = true;                           // DE AA EB after each field
    int gap2 = 6;                                    // self-sync bytes between a sector's fields
    int gap3 = 20;                                   // and after its data field
    std::vector<std::pair<int, int>> quarter_shifts;  // WOZ: (track, quarter tracks from 4 x track) in the TMAP
};

// One track: its disk bytes and, for each, whether it is a self-sync byte
// (ten bits on the disk: FF and two zeros).
struct NibbleTrack {
    std::vector<uint8_t> nibbles;
    std::vector<bool> sync;
};

// `sectors` is the track's 4,096 bytes in DOS 3.3 order.
NibbleTrack make_nibble_track(const uint8_t* sectors, int track, uint8_t volume, const NibbleFaults& faults = {},
                              const NibbleLayout& layout = {});

// From a 35-track image in DOS 3.3 order; empty when the layout's gaps make
// a track longer than the form holds (6,656 nibbles, 6,646 bytes of bits in
// WOZ 1).
std::vector<uint8_t> build_nib_image(const std::vector<uint8_t>& dsk, const NibbleFaults& faults = {},
                                     const NibbleLayout& layout = {});
std::vector<uint8_t> build_woz_image(const std::vector<uint8_t>& dsk, int version, const NibbleFaults& faults = {},
                                     const NibbleLayout& layout = {});

// Other marks than DOS 3.3's, as a copy-protected original might have:
// prologues D4 AA B7 and D4 AA B2, no epilogues, a gap 2 of 34 sync bytes
// (and a gap 3 of 8, for the room on the track), and in a WOZ track 17 (the
// catalog's) half a track further in and track 3 a quarter track further
// out.
NibbleLayout protected_layout();

// A 64-byte 2MG header and `data`; format 0 DOS 3.3 order, 1 ProDOS order,
// 2 nibbles.
std::vector<uint8_t> build_two_img(const std::vector<uint8_t>& data, uint32_t format);

}  // namespace apple2
