// The FAT12 reader: open_disk_image, then the root directory's files and a
// path of subdirectories.
//
// An image must be exactly one of three sizes, so the input does not stand
// for the whole file. Its first byte picks the format (and whether names
// match without regard to case), the second the length of a directory path
// that follows it, and the rest is laid over the image from its first
// sector on: boot sector, both FATs, the root directory and as much of the
// data area as it reaches. The rest of the image comes from a template, the
// sample release's own image for the first format and zeros for the others.
#include <cstring>
#include <string>
#include <vector>

#include "fat12.h"
#include "fuzz_support.h"
#include "pc98_sample.h"

using namespace pc98;

namespace {

constexpr int32_t header_bytes = 4096;
std::vector<uint8_t> sample_image;

const char* const names[] = {"MAP.DAT", "HEAP.DAT", "U2TILE.BIN", "U2TILE.BI1", "U2TILE.BI2", "map.dat", "NONAME"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    sample_image = make_sample_image();
    if (sample_image.size() != header_bytes + static_cast<size_t>(disk_formats[0].size)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int format = data[0] % 3;
    const int ignore_case = (data[0] >> 2) & 1;
    const size_t path_length = std::min<size_t>(data[1] % 64, size - 2);
    const std::string dir_path(reinterpret_cast<const char*>(data + 2), path_length);
    const size_t overlay_at = 2 + path_length;

    std::vector<uint8_t> file = format == 0 ? sample_image
                                            : std::vector<uint8_t>(header_bytes + disk_formats[format].size, 0);
    const size_t overlay = std::min(size - overlay_at, file.size() - header_bytes);
    std::memcpy(file.data() + header_bytes, data + overlay_at, overlay);
    const std::string path = scratch_path("disk.fdi");
    if (!write_scratch(path, file.data(), file.size())) return 0;

    DiskImage image;
    if (open_disk_image(image, path.c_str(), header_bytes) != 0) return 0;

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
    close_disk_image(image);
    return 0;
}
