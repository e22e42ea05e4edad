// The 16-sector track format of the Disk II controller: nibbles from a bit
// stream (the controller's latch), address fields (D5 AA 96, 4-and-4) and
// data fields (D5 AA AD, 6-and-2), and the sectors of a track decoded from
// its nibbles and placed by the numbers in their address fields. A track
// whose fields begin with other marks has them found from the fields'
// structure, then is read with them.
//
//   Buffer<uint8_t> nibbles;
//   if (!latch_nibbles(bits, bit_count, nibbles)) { /* out of memory */ }
//   GcrTrack track;
//   decode_gcr_track(nibbles, 17, track);   // track.sectors: DOS 3.3 order
//   GcrMarks marks;
//   if (no sector good && find_gcr_marks(nibbles, 17, marks)) decode_gcr_track(nibbles, 17, marks, track);
#pragma once

#include <cstdint>
#include <span>

#include "base/buffer.h"

namespace apple2 {

constexpr int gcr_sector_count = 16;
constexpr int gcr_sector_size = 256;
constexpr int gcr_data_nibbles = 342;  // 6-and-2: 86 nibbles of low bits, 256 of high bits

inline constexpr uint8_t gcr_address_prologue[3] = {0xD5, 0xAA, 0x96};
inline constexpr uint8_t gcr_data_prologue[3] = {0xD5, 0xAA, 0xAD};
inline constexpr uint8_t gcr_epilogue[3] = {0xDE, 0xAA, 0xEB};

// The prologues a track's fields begin with, and how far behind the end of
// its address field a data field's prologue may start.
struct GcrMarks {
    uint8_t address_prologue[3] = {};
    uint8_t data_prologue[3] = {};
    uint32_t data_window = 0;
};

// DOS 3.3's own: gap 2 is five to ten sync bytes, and an epilogue of three.
inline constexpr GcrMarks gcr_standard_marks = {{0xD5, 0xAA, 0x96}, {0xD5, 0xAA, 0xAD}, 48};

// The 64 disk bytes of the 6-and-2 code, in the order of the 6-bit values.
inline constexpr uint8_t gcr_62_code[64] = {
    0x96, 0x97, 0x9A, 0x9B, 0x9D, 0x9E, 0x9F, 0xA6, 0xA7, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB2, 0xB3,
    0xB4, 0xB5, 0xB6, 0xB7, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCB, 0xCD, 0xCE, 0xCF, 0xD3,
    0xD6, 0xD7, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE5, 0xE6, 0xE7, 0xE9, 0xEA, 0xEB, 0xEC,
    0xED, 0xEE, 0xEF, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// DOS 3.3's interleave: the physical sector (the number in the address
// field) that holds logical sector s, the order of a plain .dsk image.
inline constexpr uint8_t gcr_physical_of_dos[16] = {0, 13, 11, 9, 7, 5, 3, 1, 14, 12, 10, 8, 6, 4, 2, 15};

// How far the reading of one sector got; the best reading of it counts.
enum class GcrSectorState : uint8_t {
    missing,           // no address field with its number
    address_checksum,  // only address fields that fail their checksum
    no_data_field,     // no data field behind its address field
    data_checksum,     // a data field that fails its checksum or holds a byte outside the code
    good,
};

struct GcrTrack {
    uint8_t sectors[gcr_sector_count][gcr_sector_size] = {};  // logical (DOS 3.3) order; zeros where not good
    GcrSectorState states[gcr_sector_count] = {};             // by logical sector
};

// Shifts the track's bits (most significant bit of each byte first) through
// the latch: a nibble is complete once its top bit is set. The track is a
// loop, so the reading goes on past the end far enough to complete a
// sector cut by it (8,192 bits, or the track again when it is shorter);
// `nibbles` receives them all.
// Bits past the buffer (bit_count above 8 * bytes.size()) are not read.
// False when memory for the nibbles cannot be had.
[[nodiscard]] bool latch_nibbles(std::span<const uint8_t> bits, uint32_t bit_count, Buffer<uint8_t>& nibbles);

// Finds the sectors of `track` in a nibble stream (read round at least once
// past its end by the caller when the track is a loop), their fields
// beginning with the standard marks or with `marks`. Address fields for
// another track or sector numbers above 15 are passed over; epilogues are
// not looked at.
void decode_gcr_track(std::span<const uint8_t> nibbles, int track, GcrTrack& out);
void decode_gcr_track(std::span<const uint8_t> nibbles, int track, const GcrMarks& marks, GcrTrack& out);

// Finds the marks a track's fields begin with from the fields themselves,
// whatever their prologues: an address field is eight 4-and-4 bytes naming
// this track, a sector up to 15 and a volume from 1 to 254, whose checksum
// holds; its data field, the 343 6-and-2 bytes behind it (before the next
// address field) whose checksum holds. The three nibbles before each are
// its prologue; those most of the track's sectors share are taken. False
// when no address field with a data field is found.
[[nodiscard]] bool find_gcr_marks(std::span<const uint8_t> nibbles, int track, GcrMarks& marks);

// What a failed sector state says in a message.
const char* describe_sector_state(GcrSectorState state);

// Encoding, for writers of nibble images: 4-and-4 pairs, and 256 bytes as
// 343 disk bytes (342 coded nibbles and the checksum).
void encode_44(uint8_t value, uint8_t out[2]);
void encode_62(const uint8_t* data, uint8_t out[gcr_data_nibbles + 1]);

}  // namespace apple2
