// karsvik's image forms: the sample disk written as D88, NFD r0, NFD r1,
// FDI, DCP, DIP, IMD, TD0, TD0 with advanced compression and HFE, with the
// parts the readers parse taken from the input, recognised and decoded in
// memory, and MAP.DAT read from the result.
//
// Input: the first byte picks the form (modulo 10), the second cuts that
// many kilobytes off the file's end (0: none); the rest is laid, in order,
// over the form's parsed parts of the template: the whole header, and for
// D88 also the 16-byte header of every sector; for IMD each track's header
// and sector numbers; for TD0 each track's header (its file header, whose
// CRC identifies it, is kept); for compressed TD0 the first 4 KB of the
// stream; for HFE the header and track list, then the first 2 KB of track
// 0's cells. The HFE template holds the first two cylinders only (a whole
// disk's cells take a tenth of a second to decode): the disk is then
// refused for the sectors missing behind them unless the input changes
// that. Where the input ends, the template's valid bytes remain.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "disk_forms.h"
#include "fuzz_support.h"
#include "hfe_writer.h"
#include "image_forms.h"
#include "pc98_sample.h"
#include "track_writers.h"

using namespace pc98;
using namespace fat12;

namespace {

struct Template {
    Overlay file;
    std::vector<std::pair<size_t, size_t>> parsed;  // offset, length
};

std::vector<Template> templates;

void add_template(std::vector<uint8_t> file, std::vector<std::pair<size_t, size_t>> parsed) {
    Template& form = templates.emplace_back();
    make_overlay(form.file, std::move(file));
    form.parsed = std::move(parsed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    const std::vector<uint8_t> sample = make_sample_image();
    if (sample.size() != fdi_header_bytes + static_cast<size_t>(disk_formats[0].size)) std::abort();
    const std::vector<uint8_t> disk(sample.begin() + fdi_header_bytes, sample.end());
    const DiskFormat& format = disk_formats[0];

    templates.reserve(10);
    std::vector<std::pair<size_t, size_t>> d88_parsed = {{0, 0x2B0}};
    for (int track = 0; track < format.cylinders * format.heads; ++track)
        for (int k = 0; k < format.sectors_per_track; ++k) d88_parsed.emplace_back(d88_sector_header_at(format, track, k), 16);
    add_template(make_d88_image(disk, format), std::move(d88_parsed));
    std::vector<uint8_t> nfd0 = make_nfd_r0_image(disk, format);
    const size_t nfd0_header = nfd0.size() - disk.size();
    add_template(std::move(nfd0), {{0, nfd0_header}});
    std::vector<uint8_t> nfd1 = make_nfd_r1_image(disk, format);
    const size_t nfd1_header = nfd1.size() - disk.size();
    add_template(std::move(nfd1), {{0, nfd1_header}});
    add_template(make_fdi_image(disk, format, 256), {{0, 256}});
    add_template(make_dcp_image(disk, format), {{0, 0xA2}});
    add_template(make_dip_image(disk, format), {{0, 0x100}});
    const track_image::DiskGeometry geometry{format.cylinders, format.heads, format.sectors_per_track,
                                             format.bytes_per_sector};
    std::vector<size_t> tracks;
    track_image::TrackWriterOptions options;
    options.track_offsets = &tracks;
    std::vector<uint8_t> imd = track_image::make_imd_image(disk, geometry, options);
    std::vector<std::pair<size_t, size_t>> imd_parsed;
    for (size_t at : tracks) imd_parsed.emplace_back(at, 5 + static_cast<size_t>(format.sectors_per_track));
    add_template(std::move(imd), std::move(imd_parsed));
    tracks.clear();
    std::vector<uint8_t> td0 = track_image::make_td0_image(disk, geometry, false, options);
    std::vector<std::pair<size_t, size_t>> td0_parsed;
    for (size_t at : tracks) td0_parsed.emplace_back(12 + at, 4 + 6 + 3);  // track header, first sector's ID and data header
    add_template(std::move(td0), std::move(td0_parsed));
    add_template(track_image::make_td0_image(disk, geometry, true), {{12, 4096}});
    hfe::HfeGeometry two_cylinders = hfe::pc98_disk_geometry(1232);
    two_cylinders.cylinders = 2;
    add_template(hfe::make_hfe_image(disk, two_cylinders), {{0, 1024}, {1024, 2048}});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Template& form = templates[data[0] % templates.size()];
    const uint8_t* input = data + 2;
    size_t left = size - 2;
    for (const auto& [offset, length] : form.parsed) {
        if (left == 0) break;
        const size_t bytes = std::min(length, left);
        lay_over(form.file, offset, input, bytes);
        input += bytes;
        left -= bytes;
    }
    const size_t full = form.file.bytes.size();
    cut_overlay(form.file, full - std::min(full, static_cast<size_t>(data[1]) * 1024));

    // The readers of the forms that hold their sectors as they are pass the
    // buffer on; the others leave it where it was.
    PageBuffer file = lend_overlay(form.file);
    DiskSectors disk;
    DiskImage image;
    std::string why;
    if (decode_disk_forms(std::move(file), disk, why) == 0 &&
        attach_disk_data(image, std::move(disk.bytes), disk.header_bytes, *disk.format) == 0) {
        image.sector_marks = std::move(disk.marks);
        report_marked_sectors(image, "MAP.DAT", "image");
        const int64_t entry = find_root_entry(image, "MAP.DAT", 1);
        Buffer<uint8_t> map;
        if (entry >= 0) read_entry_bytes(image, entry, map);
    }
    return_overlay(form.file, {&file, &disk.bytes, &image.image_data});
    return 0;
}
