// The DOS 3.3 reader: the catalog and the track/sector lists, then every
// file of the game through dos33_file_length and dos33_read_file.
//
// Input: one byte of options (bits 0-1 the sector order asked for, bit 2
// tolerate a looping catalog, bit 3 the galactic disk as template, bit 4 the
// image ends where the input does; bits 5-7 all set: the image is read from
// its file by dos33_open_image, else the image in memory is given to the
// same steps, which is many times faster), one byte naming a track (taken modulo
// 35), then bytes laid over the 143,360-byte template image from that
// track's first sector on. Laid over track 17 they replace the VTOC and the
// catalog; over the tracks behind it the track/sector lists and the data, so
// catalog chains and list chains can be made to loop or to point anywhere.
// The templates are scratch files, written once and put back after each
// input where it changed them.
#include <algorithm>
#include <string>
#include <vector>

#include "catalogue.h"
#include "disk_image.h"
#include "dos33.h"
#include "fuzz_support.h"
#include "apple2_sample.h"

using namespace apple2;

namespace {

Overlay templates[2];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    make_overlay(templates[0], build_dos33_image(make_player_disk(), SectorOrder::dos), scratch_path("player.dsk"));
    make_overlay(templates[1], build_dos33_image(make_galactic_disk(), SectorOrder::dos), scratch_path("galaxy.dsk"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    Overlay& file = templates[(options >> 3) & 1];
    const size_t start = static_cast<size_t>(data[1] % 35) * dos33_track_size;
    const size_t overlay = lay_over(file, start, data + 2, size - 2);
    if (options & 0x10) cut_overlay(file, start + overlay);

    const SectorOrder order = static_cast<SectorOrder>(options & 3);
    const int tolerate_loop = (options >> 2) & 1;
    Dos33Image image;
    int opened = -1;
    if ((options >> 5) == 7) {
        opened = dos33_open_image(image, file.path.c_str(), order, tolerate_loop);
    } else {
        // dos33_open_image's steps after the file is read.
        image.image_size = static_cast<int32_t>(file.bytes.size());
        image.track_count = image.image_size / dos33_track_size;
        image.image_data = lend_overlay(file);
        DiskForm form = DiskForm::plain;
        SectorOrder stored_order = order;
        if (unpack_disk_image(image.image_data, image.spare, file.path.c_str(), form, stored_order) == 0) {
            if (form != DiskForm::plain) {
                image.image_size = static_cast<int32_t>(image.image_data.size());
                image.track_count = image.image_size / dos33_track_size;
            }
            opened = read_catalog(image, form != DiskForm::plain ? stored_order : order, tolerate_loop);
            if (opened == 0) read_ts_lists(image);
        }
    }
    if (opened == 0) {
        std::vector<std::string> names = {"SHAPES", "", "A NAME LONGER THAN THIRTY CHARACTERS"};
        for (const MapEntry& entry : map_catalogue) {
            names.emplace_back(entry.map_file);
            names.emplace_back(entry.mon_file);
        }
        for (const std::string& name : names) {
            int32_t sectors = 0;
            const int32_t length = dos33_file_length(image, name.c_str(), &sectors);
            dos33_file_length(image, name.c_str(), nullptr);
            // A buffer longer than the file (the reader clears all of it).
            std::vector<uint8_t> roomy(static_cast<size_t>(std::clamp(length, 0, 70000)) + 256);
            dos33_read_file(image, name.c_str(), roomy.data(), static_cast<int32_t>(roomy.size()));
            // A buffer of the recorded length, so that any write past it shows.
            if (length >= 0 && length <= 70000) {
                std::vector<uint8_t> exact(static_cast<size_t>(length));
                dos33_read_file(image, name.c_str(), exact.data(), length);
            }
            std::vector<uint8_t> tiny(1);
            dos33_read_file(image, name.c_str(), tiny.data(), 1);
        }
    }
    if (file.lent != nullptr) return_overlay(file, {&image.image_data});
    else restore_overlay(file);
    dos33_close_image(image);
    return 0;
}
