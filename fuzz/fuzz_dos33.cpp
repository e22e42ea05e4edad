// The DOS 3.3 reader: dos33_open_image, then every file of the game through
// dos33_file_length and dos33_read_file.
//
// Input: one byte of options (bits 0-1 the sector order asked for, bit 2
// tolerate a looping catalog, bit 3 the galactic disk as template, bit 4 the
// image ends where the input does), one byte naming a track (taken modulo
// 35), then bytes laid over the 143,360-byte template image from that
// track's first sector on. Laid over track 17 they replace the VTOC and the
// catalog; over the tracks behind it the track/sector lists and the data, so
// catalog chains and list chains can be made to loop or to point anywhere.
#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "dos33.h"
#include "fuzz_support.h"
#include "apple2_sample.h"

using namespace apple2;

namespace {

std::vector<uint8_t> templates[2];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    templates[0] = build_dos33_image(make_player_disk(), SectorOrder::dos);
    templates[1] = build_dos33_image(make_galactic_disk(), SectorOrder::dos);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    std::vector<uint8_t> file = templates[(options >> 3) & 1];
    const size_t start = static_cast<size_t>(data[1] % 35) * dos33_track_size;
    const size_t overlay = std::min(size - 2, file.size() - start);
    std::memcpy(file.data() + start, data + 2, overlay);
    if (options & 0x10) file.resize(start + overlay);
    const std::string path = scratch_path("disk.dsk");
    if (!write_scratch(path, file.data(), file.size())) return 0;

    Dos33Image image;
    if (dos33_open_image(image, path.c_str(), static_cast<SectorOrder>(options & 3), (options >> 2) & 1) == 0) {
        std::vector<std::string> names = {"SHAPES", "", "A NAME LONGER THAN THIRTY CHARACTERS"};
        for (const MapEntry& entry : map_catalogue) {
            names.emplace_back(entry.map_file);
            names.emplace_back(entry.mon_file);
        }
        std::vector<uint8_t> large(70000);
        for (const std::string& name : names) {
            int32_t sectors = 0;
            const int32_t length = dos33_file_length(image, name.c_str(), &sectors);
            dos33_file_length(image, name.c_str(), nullptr);
            dos33_read_file(image, name.c_str(), large.data(), static_cast<int32_t>(large.size()));
            // A buffer of the recorded length, so that any write past it shows.
            if (length >= 0 && length <= 70000) {
                std::vector<uint8_t> exact(static_cast<size_t>(length));
                dos33_read_file(image, name.c_str(), exact.data(), length);
            }
            std::vector<uint8_t> tiny(1);
            dos33_read_file(image, name.c_str(), tiny.data(), 1);
        }
    }
    dos33_close_image(image);
    return 0;
}
