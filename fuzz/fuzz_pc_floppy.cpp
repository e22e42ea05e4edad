// ostrune's floppy images: the boot sector, the FATs and the root directory
// of a 360 KB template disk taken from the input, the layout found, and the
// game's files read through the same calls as a run.
//
// Input: the first byte picks the image's size (modulo 7: 160, 180, 320,
// 360, 720, 1200 or 1440 KB; the template is cut or padded with zeros to
// it, once); the rest is laid over its first 12 sectors (boot sector, two FATs of
// two sectors, seven of root directory). The template holds MAPX00 (4096
// bytes, clusters 2-5) and MONX00 (256 bytes, cluster 6).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "floppy_image.h"
#include "fuzz_support.h"
#include "game_data.h"
#include "image/bitmap.h"

using namespace pc;

namespace {

constexpr size_t kilobytes[] = {160, 180, 320, 360, 720, 1200, 1440};
constexpr size_t parsed_bytes = 12 * 512;
Overlay disks[std::size(kilobytes)];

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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Overlay& disk = disks[data[0] % std::size(kilobytes)];
    lay_over(disk, 0, data + 1, std::min(size - 1, parsed_bytes));

    fat12::DiskFormat layout{};
    std::string why;
    GameFiles files{"image", true, {}};
    if (find_floppy_layout(disk.bytes, layout, why) == 0 &&
        fat12::attach_disk_data(files.image, lend_overlay(disk), 0, layout) == 0) {
        std::vector<uint8_t> buffer(4096);
        read_data_file(files, "MAPX00", buffer.data(), 4096);
        read_data_file(files, "MONX00", buffer.data(), 256);
        read_data_file(files, "U2EGA.EXE", buffer.data(), 128, 0xA710);
    }
    if (disk.lent != nullptr) return_overlay(disk, {&files.image.image_data});
    else restore_overlay(disk);
    return 0;
}
