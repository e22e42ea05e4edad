// The image forms beside plain .dsk files: unpack_disk_image (2MG, NIB,
// WOZ 1, WOZ 2: containers, track maps, the latch and the sector decoding),
// then the DOS 3.3 catalog and lists of what it gives.
//
// Input: one byte of options (bits 0-2 the template: 0 NIB, 1 WOZ 1, 2 WOZ 2,
// 3 2MG of sectors, 4 2MG of nibbles; bit 3 the image ends where the input
// does; bit 4 keep the stored WOZ CRC instead of making it match), three
// bytes of offset (little-endian, taken modulo the template's size), then
// bytes laid over the template from there. The templates are the player
// master disk in each form (of the nibble forms, tracks 17 to 19 only: the
// catalog and the first files), so a mutation lands in a header, a chunk,
// the track map, a track entry or a track's nibbles of a valid image.
#include <cstring>
#include <vector>

#include "apple2_sample.h"
#include "disk_image.h"
#include "dos33.h"
#include "fuzz_support.h"
#include "nibble_image.h"

using namespace apple2;

namespace {

std::vector<uint8_t> templates[5];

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
    templates[0] = build_nib_image(dsk, faults);
    templates[1] = build_woz_image(dsk, 1, faults);
    templates[2] = build_woz_image(dsk, 2, faults);
    templates[3] = build_two_img(dsk, 0);
    templates[4] = build_two_img(templates[0], 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t options = data[0];
    const int form = (options & 7) % 5;
    std::vector<uint8_t> bytes = templates[form];
    const size_t start = (data[1] | (data[2] << 8) | (static_cast<size_t>(data[3]) << 16)) % bytes.size();
    const size_t overlay = std::min(size - 4, bytes.size() - start);
    std::memcpy(bytes.data() + start, data + 4, overlay);
    if (options & 0x08) bytes.resize(start + overlay);
    const bool woz = form == 1 || form == 2;
    if (woz && !(options & 0x10) && bytes.size() >= 12) {
        const uint32_t crc = crc32_of(std::span<const uint8_t>(bytes).subspan(12));
        for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(8 + i)] = static_cast<uint8_t>(crc >> (8 * i));
    }

    DiskForm found = DiskForm::plain;
    SectorOrder order = SectorOrder::detect;
    Dos33Image image;
    image.image_data.assign(bytes.begin(), bytes.end());
    if (unpack_disk_image(image.image_data, "fuzz", found, order) != 0) return 0;
    image.image_size = static_cast<int32_t>(image.image_data.size());
    image.track_count = image.image_size / dos33_track_size;
    if (read_catalog(image, order, 1) == 0) read_ts_lists(image);
    return 0;
}
