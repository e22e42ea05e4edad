// The forms an Apple II disk image comes in, told apart by their content,
// and each turned into what the DOS 3.3 reader reads: whole tracks of 16
// sectors of 256 bytes.
//
//   - plain (.dsk/.do/.po): the sectors themselves, in the order the user
//     names or that the catalog reveals; left as they are;
//   - 2MG/2IMG: a header naming the order (DOS 3.3, ProDOS or nibbles) and
//     where the data lies;
//   - NIB: 35 (or 40) tracks of 6,656 nibbles each;
//   - WOZ 1 and WOZ 2: chunks INFO, TMAP (quarter tracks) and TRKS (bit
//     streams), a CRC32 over everything behind the header.
//
// The nibble forms are decoded sector by sector; a sector that cannot be
// read is reported on one line and left as zeros. Format notes are in
// DISK-FORMATS.md.
#pragma once

#include <cstdint>
#include <span>

#include "dos33.h"

namespace apple2 {

enum class DiskForm { plain, two_img, nib, woz1, woz2 };

constexpr int nib_track_size = 6656;
constexpr int woz1_track_size = 6656;
constexpr int woz1_bits_size = 6646;
constexpr int woz_block_size = 512;
constexpr int two_img_header_size = 64;
constexpr int nibble_max_tracks = 40;

// The form of an image file's bytes.
DiskForm identify_disk_image(std::span<const uint8_t> bytes);

// The form's name in messages: "2MG", "NIB", "WOZ 1", "WOZ 2", "plain".
const char* disk_form_name(DiskForm form);

// Replaces `bytes`, when they are in one of the wrapped or nibble forms, by
// their sectors, and sets `form` and `order` (the order the sectors are in
// now; SectorOrder::detect leaves it to the caller, as for plain images).
// The sectors are made in `spare`'s memory, which then holds the file's
// bytes: a caller that keeps it opens its next image without new memory.
// `path` only names the file in messages. Returns 0, or -1 after a message.
int unpack_disk_image(PageBuffer& bytes, PageBuffer& spare, const char* path, DiskForm& form, SectorOrder& order);

// The CRC-32 of zlib and PKZIP (reflected 0xEDB88320, ~0 in and out).
uint32_t crc32_of(std::span<const uint8_t> bytes);

}  // namespace apple2
