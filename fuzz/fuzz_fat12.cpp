// The FAT12 reader: attach_disk_data (the image in one of the three
// formats), then the root directory's files and a path of subdirectories.
//
// An image must be exactly one of three sizes, so the input does not stand
// for the whole file. Its first byte picks the format (and whether names
// match without regard to case), the second the length of a directory path
// that follows it, and the rest is laid over the image from its first
// sector on: boot sector, both FATs, the root directory and as much of the
// data area as it reaches. The rest of the image comes from a template, the
// sample release's own image for the first format and zeros for the others.
// The files read are written back unchanged (write_image_file walks the
// chain the read walked).
#include <string>
#include <utility>
#include <vector>

#include "disk/fat12.h"
#include "fuzz_support.h"
#include "pc98_sample.h"

using namespace pc98;
using namespace fat12;

namespace {

constexpr int32_t header_bytes = 4096;
Overlay images[3];

const char* const names[] = {"MAP.DAT", "HEAP.DAT", "U2TILE.BIN", "U2TILE.BI1", "U2TILE.BI2", "map.dat", "NONAME"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    std::vector<uint8_t> sample_image = make_sample_image();
    if (sample_image.size() != header_bytes + static_cast<size_t>(disk_formats[0].size)) std::abort();
    make_overlay(images[0], std::move(sample_image));
    for (int format = 1; format < 3; ++format)
        make_overlay(images[format], std::vector<uint8_t>(header_bytes + disk_formats[format].size, 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int format = data[0] % 3;
    const int ignore_case = (data[0] >> 2) & 1;
    const size_t path_length = std::min<size_t>(data[1] % 64, size - 2);
    const std::string dir_path(reinterpret_cast<const char*>(data + 2), path_length);
    const size_t overlay_at = 2 + path_length;

    Overlay& file = images[format];
    lay_over(file, header_bytes, data + overlay_at, size - overlay_at);

    DiskImage image;
    if (attach_disk_data(image, lend_overlay(file), header_bytes, disk_formats[format]) != 0) {
        return_overlay(file, {&image.image_data});
        return 0;
    }

    std::vector<uint8_t> buffer(65536);
    for (const char* name : names) {
        const int32_t length = find_image_file(image, name, ignore_case);
        read_image_file(image, name, buffer.data(), static_cast<int32_t>(buffer.size()), ignore_case);
        // A buffer just large enough, so that any write past it shows.
        if (length >= 0 && length <= 65536) {
            std::vector<uint8_t> exact(static_cast<size_t>(length));
            read_image_file(image, name, exact.data(), length, ignore_case);
            write_image_file(image, name, exact.data(), length, ignore_case);
        }
    }

    int32_t cluster = 0;
    int32_t entry_count = 0;
    if (resolve_dir_path(image, dir_path.c_str(), &cluster, &entry_count, ignore_case) == 0) {
        char dir_name[12];
        for (const char* name : names) {
            if (make_dir_name(dir_name, name) != 0) continue;
            const int64_t offset = find_dir_entry(image, cluster, entry_count, dir_name, ignore_case);
            if (offset >= 0) get_dir_entry(image, offset);
        }
    }
    return_overlay(file, {&image.image_data});
    return 0;
}
