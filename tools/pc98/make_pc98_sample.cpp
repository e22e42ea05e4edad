// make_pc98_sample: writes the sample PC-98 release, one FDI floppy image
// (see pc98_sample.h), or the same disk in another image form; or another
// variant of the release, drawn from its seed (default 1; see
// sample_variant.h).
//
//   make_pc98_sample OUTFILE [--form fdi|d88|d88-shuffled|nfd0|nfd1|dip|dcp|hdm|fdi256|fdi8192]
//                    [--variant sample|random|noise|flat] [--seed N]
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/file.h"
#include "image_forms.h"
#include "pc98_sample.h"

namespace {

// The disk's sectors in the form asked for; false for an unknown form.
bool convert_form(const std::string& form, std::span<const uint8_t> disk, std::vector<uint8_t>& bytes) {
    const fat12::DiskFormat& format = fat12::disk_formats[0];
    if (form == "d88") bytes = pc98::make_d88_image(disk, format);
    else if (form == "d88-shuffled") bytes = pc98::make_d88_image(disk, format, {true, true});
    else if (form == "nfd0") bytes = pc98::make_nfd_r0_image(disk, format);
    else if (form == "nfd1") bytes = pc98::make_nfd_r1_image(disk, format);
    else if (form == "dip") bytes = pc98::make_dip_image(disk, format);
    else if (form == "dcp") bytes = pc98::make_dcp_image(disk, format);
    else if (form == "fdi256") bytes = pc98::make_fdi_image(disk, format, 256);
    else if (form == "fdi8192") bytes = pc98::make_fdi_image(disk, format, 8192);
    else if (form == "hdm") bytes.assign(disk.begin(), disk.end());
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    const char* form = "fdi";
    sample::Release release;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        if (std::strcmp(argv[i], "--form") == 0 && i + 1 < argc) form = argv[++i];
        else if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) ok = sample::parse_variant(argv[++i], release.variant);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) ok = sample::parse_seed(argv[++i], release.seed);
        else if (argv[i][0] != '-' && path == nullptr) path = argv[i];
        else ok = false;
    }
    if (!ok || path == nullptr) {
        std::printf("usage: make_pc98_sample OUTFILE [--form FORM] [--variant sample|random|noise|flat] [--seed N]\n");
        return 1;
    }
    if (std::strcmp(form, "fdi") == 0) return pc98::write_sample_release(path, release);
    const std::vector<uint8_t> image = pc98::make_sample_image(release);
    const std::span<const uint8_t> disk = std::span<const uint8_t>(image).subspan(pc98::sample_header_bytes);
    std::vector<uint8_t> bytes;
    if (!convert_form(form, disk, bytes)) {
        std::printf("usage: make_pc98_sample OUTFILE [--form fdi|d88|d88-shuffled|nfd0|nfd1|dip|dcp|hdm|fdi256|fdi8192]\n");
        return 1;
    }
    FilePtr out = open_file(path, "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size() ||
        std::fclose(out.release()) != 0) {
        std::printf("error: write '%s'\n", path);
        return 1;
    }
    return 0;
}
