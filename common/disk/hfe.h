// HFE images (the HxC floppy emulator's form, which Gotek drives with
// FlashFloppy or HxC firmware load): the recorded bit cells of each track,
// decoded here as IBM MFM into the same list of sectors the ImageDisk and
// Teledisk readers give (track_images.h), each named by its ID field and
// marked as the controller would have read it; lay_out_sectors then puts
// them in disk order. The layout and the traps are described in
// HFE-NOTES.md.
//
//   track_image::TrackImage found;
//   if (decode_hfe(file, found, why) != 0) ...           // every sector found
//   track_image::lay_out_sectors(found, track_image::find_geometry(found), disk, marks, why);
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "disk/track_images.h"

namespace hfe {

// The signature "HXCPICFE" or "HXCHFEV3", and format revision 0.
bool identify_hfe(std::span<const uint8_t> file);

// Decodes every track of `file` into `found` (its form "HFE" for v1,
// "HFE v3"): a data field whose CRC fails is kept with a data-error mark,
// one with the deleted-data mark with a deleted mark, an ID with no data
// field after it is unavailable. Returns 0, or -1 with `why` set to one
// line: a header or track that lies outside the file, an encoding that is
// not MFM, memory.
int decode_hfe(std::span<const uint8_t> file, track_image::TrackImage& found, std::string& why);

}  // namespace hfe
