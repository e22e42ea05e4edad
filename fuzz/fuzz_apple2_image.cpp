// The image forms beside plain .dsk files: dos33_open_image on each, which
// reads the file, unpacks it (2MG, NIB, WOZ 1, WOZ 2: containers, track
// maps, the latch and the sector decoding), then reads the DOS 3.3 catalog
// and lists of what it gives.
//
// Input: one byte of options (bits 0-2 the template: 0 NIB, 1 WOZ 1, 2 WOZ 2,
// 3 2MG of sectors, 4 2MG of nibbles; bit 3 the image ends where the input
// does; bit 4 keep the stored WOZ CRC instead of making it match), three
// bytes of offset (little-endian, taken modulo the template's size), then
// bytes laid over the template from there. The templates are the player
// master disk in each form (of the nibble forms, tracks 17 to 19 only: the
// catalog and the first files), so a mutation lands in a header, a chunk,
// the track map, a track entry or a track's nibbles of a valid image. The
// templates are scratch files, written once and put back after each input
// where it changed them.
#include <span>
#include <utility>
#include <vector>

#include "apple2_sample.h"
#include "disk_image.h"
#include "dos33.h"
#include "fuzz_support.h"
#include "nibble_image.h"

using namespace apple2;

namespace {

Overlay templates[5];
// Opened input after input, as a program opens its disks one after another.
Dos33Image image;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    const std::vector<uint8_t> dsk = build_dos33_image(make_player_disk(), SectorOrder::dos);
    // Only the catalog track and the first file tracks are written: every
    // other track would cost its decoding on each input and add nothing.
    NibbleFaults faults;
    for (int track = 0; track < 35; ++track) {
        if (track != 17 && track != 18 && track != 19) faults.missing_tracks.push_back(track);
    }
    std::vector<uint8_t> nib = build_nib_image(dsk, faults);
    make_overlay(templates[4], build_two_img(nib, 2), scratch_path("nibbles.2mg"));
    make_overlay(templates[0], std::move(nib), scratch_path("disk.nib"));
    make_overlay(templates[1], build_woz_image(dsk, 1, faults), scratch_path("disk1.woz"));
    make_overlay(templates[2], build_woz_image(dsk, 2, faults), scratch_path("disk2.woz"));
    make_overlay(templates[3], build_two_img(dsk, 0), scratch_path("sectors.2mg"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t options = data[0];
    const int form = (options & 7) % 5;
    Overlay& file = templates[form];
    const size_t start = (data[1] | (data[2] << 8) | (static_cast<size_t>(data[3]) << 16)) % file.bytes.size();
    const size_t overlay = lay_over(file, start, data + 4, size - 4);
    if (options & 0x08) cut_overlay(file, start + overlay);
    const bool woz = form == 1 || form == 2;
    if (woz && !(options & 0x10) && file.bytes.size() >= 12) {
        const uint32_t crc = crc32_of(std::span<const uint8_t>(file.bytes).subspan(12));
        uint8_t stored[4];
        for (int i = 0; i < 4; ++i) stored[i] = static_cast<uint8_t>(crc >> (8 * i));
        lay_over(file, 8, stored, 4);
    }

    dos33_open_image(image, file.path.c_str(), SectorOrder::detect, 1);
    restore_overlay(file);
    return 0;
}
