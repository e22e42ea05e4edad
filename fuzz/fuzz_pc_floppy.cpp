// ostrune's floppy images: the boot sector, the FATs and the root directory
// of a 360 KB template disk taken from the input, the layout found, and the
// game's files read through the same calls as a run; or the template disk as
// an IMD, TD0, compressed TD0 or HFE image whose tracks come from the input.
//
// Input: the first byte picks the image (modulo 11): 0-6 the raw image's
// size (160, 180, 320, 360, 720, 1200 or 1440 KB; the template is cut or
// padded with zeros to it, once), and the rest is laid over its first 12
// sectors (boot sector, two FATs of two sectors, seven of root directory);
// 7-9 the 360 KB disk as IMD (the rest laid over each track's header and
// sector numbers, in order), TD0 (over each track's header, first sector ID
// and data header) or compressed TD0 (over the first 4 KB of the stream);
// 10 the 360 KB disk as HFE (over its header and track list, then the first
// 2 KB of track 0's cells).
// The template holds MAPX00 (4096 bytes, clusters 2-5) and MONX00 (256
// bytes, cluster 6).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "floppy_image.h"
#include "fuzz_support.h"
#include "game_data.h"
#include "hfe_writer.h"
#include "image/bitmap.h"
#include "track_writers.h"

using namespace pc;

namespace {

constexpr size_t kilobytes[] = {160, 180, 320, 360, 720, 1200, 1440};
constexpr size_t parsed_bytes = 12 * 512;
Overlay disks[std::size(kilobytes)];

// The 360 KB disk in the forms that keep its tracks, and the parts of each
// the input is laid over.
struct TrackTemplate {
    Overlay file;
    std::vector<std::pair<size_t, size_t>> parsed;  // offset, length
};
TrackTemplate track_templates[4];

void put_entry(uint8_t* entry, const char* name, int cluster, uint32_t size) {
    std::memset(entry, ' ', 11);
    std::memcpy(entry, name, std::strlen(name));
    put_le16(entry + 26, static_cast<uint32_t>(cluster));
    put_le32(entry + 28, size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    std::vector<uint8_t> disk(360 * 1024, 0);
    uint8_t* boot = disk.data();
    static constexpr uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(boot, jump, sizeof jump);
    put_le16(boot + 11, 512);
    boot[13] = 2;
    put_le16(boot + 14, 1);
    boot[16] = 2;
    put_le16(boot + 17, 112);
    put_le16(boot + 19, 720);
    boot[21] = 0xFD;
    put_le16(boot + 22, 2);
    put_le16(boot + 24, 9);
    put_le16(boot + 26, 2);
    // FAT entries 2-5 chained, 5 and 6 ends; both copies.
    static constexpr uint8_t fat[] = {0xFD, 0xFF, 0xFF, 0x03, 0x40, 0x00, 0x05, 0xF0, 0xFF, 0xFF, 0x0F};
    std::memcpy(disk.data() + 512, fat, sizeof fat);
    std::memcpy(disk.data() + 512 * 3, fat, sizeof fat);
    put_entry(disk.data() + 512 * 5, "MAPX00", 2, 4096);
    put_entry(disk.data() + 512 * 5 + 32, "MONX00", 6, 256);
    for (size_t i = 512 * 12; i < disk.size(); ++i) disk[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < std::size(kilobytes); ++i) {
        std::vector<uint8_t> sized = disk;
        sized.resize(kilobytes[i] * 1024, 0);
        make_overlay(disks[i], std::move(sized));
    }
    const track_image::DiskGeometry geometry{40, 2, 9, 512};
    std::vector<size_t> tracks;
    track_image::TrackWriterOptions options;
    options.track_offsets = &tracks;
    make_overlay(track_templates[0].file, track_image::make_imd_image(disk, geometry, options));
    for (size_t at : tracks) track_templates[0].parsed.emplace_back(at, 5 + 9);
    tracks.clear();
    make_overlay(track_templates[1].file, track_image::make_td0_image(disk, geometry, false, options));
    for (size_t at : tracks) track_templates[1].parsed.emplace_back(12 + at, 4 + 6 + 3);
    make_overlay(track_templates[2].file, track_image::make_td0_image(disk, geometry, true));
    track_templates[2].parsed.emplace_back(12, 4096);
    make_overlay(track_templates[3].file, hfe::make_hfe_image(disk, hfe::pc_floppy_geometry(360)));
    track_templates[3].parsed = {{0, 1024}, {1024, 2048}};
    return 0;
}

namespace {

void read_game_files(GameFiles& files) {
    std::vector<uint8_t> buffer(4096);
    read_data_file(files, "MAPX00", buffer.data(), 4096);
    read_data_file(files, "MONX00", buffer.data(), 256);
    read_data_file(files, "U2EGA.EXE", buffer.data(), 128, 0xA710);
}

// The track forms decode into a disk of their own: the template is read
// through a copy, and what the input changed put back.
void run_track_form(TrackTemplate& form, const uint8_t* input, size_t left) {
    for (const auto& [offset, length] : form.parsed) {
        if (left == 0) break;
        const size_t bytes = std::min(length, left);
        lay_over(form.file, offset, input, bytes);
        input += bytes;
        left -= bytes;
    }
    PageBuffer bytes(form.file.bytes.begin(), form.file.bytes.end());
    fat12::DiskFormat layout{};
    Buffer<uint8_t> marks;
    std::string why;
    GameFiles files{"image", true, {}};
    if (decode_floppy_forms(bytes, layout, marks, why) == 0 &&
        fat12::attach_disk_data(files.image, std::move(bytes), 0, layout) == 0) {
        files.image.sector_marks = std::move(marks);
        read_game_files(files);
    }
    restore_overlay(form.file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t choice = data[0] % (std::size(kilobytes) + std::size(track_templates));
    if (choice >= std::size(kilobytes)) {
        run_track_form(track_templates[choice - std::size(kilobytes)], data + 1, size - 1);
        return 0;
    }
    Overlay& disk = disks[choice];
    lay_over(disk, 0, data + 1, std::min(size - 1, parsed_bytes));

    fat12::DiskFormat layout{};
    std::string why;
    GameFiles files{"image", true, {}};
    if (find_floppy_layout(disk.bytes, layout, why) == 0 &&
        fat12::attach_disk_data(files.image, lend_overlay(disk), 0, layout) == 0) {
        read_game_files(files);
    }
    if (disk.lent != nullptr) return_overlay(disk, {&files.image.image_data});
    else restore_overlay(disk);
    return 0;
}
