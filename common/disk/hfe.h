// HFE images (the HxC floppy emulator's form, which Gotek drives with
// FlashFloppy or HxC firmware load): the recorded bit cells of each track,
// decoded here as IBM MFM into the sectors their ID fields name, each with
// its state. The layout and the traps are described in HFE-NOTES.md.
//
//   HfeSectors found;
//   if (decode_hfe(file, found, why) != 0) ...           // every sector found
//   const HfeSector* first = find_hfe_sector(found, 0, 0, 1);
//   lay_out_hfe_sectors(found, {80, 2, 9, 512}, disk, states, why);
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/buffer.h"
#include "base/fresh_memory.h"
#include "disk/sector_state.h"

namespace hfe {

// A sector as its ID field names it, and where its data lies in
// HfeSectors::data.
struct HfeSector {
    uint8_t cylinder;
    uint8_t head;
    uint8_t sector;
    uint8_t size_code;
    SectorState state;
    uint32_t offset;  // into HfeSectors::data
    uint32_t bytes;   // 128 << size_code, or 0 without a data field
};

struct HfeSectors {
    const char* version = nullptr;  // "HFE" (v1) or "HFE v3"
    int tracks = 0;                 // cylinders in the file
    int sides = 0;
    Buffer<HfeSector> sectors;  // in the order found: track by track, side 0 first
    Buffer<uint8_t> data;
};

// The signature "HXCPICFE" or "HXCHFEV3", and format revision 0.
bool identify_hfe(std::span<const uint8_t> file);

// Decodes every track of `file`. Returns 0, or -1 with `why` set to one
// line: a header or track that lies outside the file, an encoding that is
// not MFM, memory.
int decode_hfe(std::span<const uint8_t> file, HfeSectors& found, std::string& why);

// The sector of that ID whose data is good, else the first one found, or
// null.
const HfeSector* find_hfe_sector(const HfeSectors& found, int cylinder, int head, int sector);

struct SectorLayout {
    int cylinders;
    int heads;
    int sectors_per_track;
    int bytes_per_sector;
};

// The sectors of `layout` in order (cylinder, head, sector 1 first) into
// `disk`, and the state of each into `states` (a SectorState each). A
// sector not found is zeros, its state "missing". Returns 0, or -1 with
// `why` set when a sector holds another size than the layout's.
int lay_out_hfe_sectors(const HfeSectors& found, const SectorLayout& layout, PageBuffer& disk,
                        Buffer<uint8_t>& states, std::string& why);

}  // namespace hfe
