// karsvik's image forms: the sample disk written as D88, NFD r0, NFD r1,
// FDI, DCP and DIP, with the parts the readers parse taken from the input,
// recognised and decoded in memory, and MAP.DAT read from the result.
//
// Input: the first byte picks the form (modulo 6), the second cuts that
// many kilobytes off the file's end (0: none); the rest is laid, in order,
// over the form's parsed parts of the template: the whole header, and for
// D88 also the 16-byte header of every sector. Where the input ends, the
// template's valid bytes remain.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "disk_forms.h"
#include "fuzz_support.h"
#include "image_forms.h"
#include "pc98_sample.h"

using namespace pc98;
using namespace fat12;

namespace {

struct Template {
    std::vector<uint8_t> file;
    std::vector<std::pair<size_t, size_t>> parsed;  // offset, length
};

std::vector<Template> templates;

Template header_template(std::vector<uint8_t> file, size_t header_bytes) {
    return {std::move(file), {{0, header_bytes}}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    const std::vector<uint8_t> sample = make_sample_image();
    if (sample.size() != fdi_header_bytes + static_cast<size_t>(disk_formats[0].size)) std::abort();
    const std::vector<uint8_t> disk(sample.begin() + fdi_header_bytes, sample.end());
    const DiskFormat& format = disk_formats[0];

    Template d88{make_d88_image(disk, format), {{0, 0x2B0}}};
    for (int track = 0; track < format.cylinders * format.heads; ++track)
        for (int k = 0; k < format.sectors_per_track; ++k) d88.parsed.emplace_back(d88_sector_header_at(format, track, k), 16);
    templates.push_back(std::move(d88));
    std::vector<uint8_t> nfd0 = make_nfd_r0_image(disk, format);
    templates.push_back(header_template(nfd0, nfd0.size() - disk.size()));
    std::vector<uint8_t> nfd1 = make_nfd_r1_image(disk, format);
    templates.push_back(header_template(nfd1, nfd1.size() - disk.size()));
    templates.push_back(header_template(make_fdi_image(disk, format, 256), 256));
    templates.push_back(header_template(make_dcp_image(disk, format), 0xA2));
    templates.push_back(header_template(make_dip_image(disk, format), 0x100));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Template& form = templates[data[0] % templates.size()];
    PageBuffer file(form.file.begin(), form.file.end());
    const uint8_t* input = data + 2;
    size_t left = size - 2;
    for (const auto& [offset, length] : form.parsed) {
        if (left == 0) break;
        const size_t bytes = std::min(length, left);
        std::memcpy(file.data() + offset, input, bytes);
        input += bytes;
        left -= bytes;
    }
    file.resize(file.size() - std::min(file.size(), static_cast<size_t>(data[1]) * 1024));

    DiskSectors disk;
    std::string why;
    if (decode_disk_forms(std::move(file), disk, why) != 0) return 0;
    DiskImage image;
    if (attach_disk_data(image, std::move(disk.bytes), disk.header_bytes, *disk.format) != 0) return 0;
    const int64_t entry = find_root_entry(image, "MAP.DAT", 1);
    Buffer<uint8_t> map;
    if (entry >= 0) read_entry_bytes(image, entry, map);
    return 0;
}
