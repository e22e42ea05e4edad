#include "identify.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "apple2/disk_image.h"
#include "apple2/dos33.h"
#include "disk/fat12.h"
#include "disk/hfe.h"
#include "pc/floppy_image.h"
#include "pc98/disk_forms.h"

namespace {

// Larger than any disk image of the three releases (an HFE image of the
// 1.44 MB floppy, some 4 MB; a PC-98 D88 of the 1.25 MB disk with its
// headers; a WOZ of 40 tracks); a bigger file is refused before anything of
// it is read.
constexpr int64_t largest_image = 8 << 20;

// The sizes of a plain Apple II image: 18 to 40 tracks of 4,096 bytes.
constexpr size_t apple2_track_bytes = 4096;
constexpr size_t apple2_fewest_tracks = 18;
constexpr size_t apple2_most_tracks = 40;

void report(const char* path, const char* kind, const std::string& detail) {
    std::printf("%s\t%s\t%s\n", path, kind, detail.c_str());
}

bool has_file(const fat12::DiskImage& image, const char* name) { return fat12::find_root_entry(image, name, 1) >= 0; }

// A PC-98 image in one of karsvik's forms. Returns true once the file is
// reported: a form karsvik reads (with or without the game's files), or one
// it knows by its header but cannot read.
bool identify_pc98(const char* path, const PageBuffer& bytes) {
    PageBuffer copy(bytes.begin(), bytes.end());
    if (copy.size() != bytes.size()) return false;
    pc98::DiskSectors disk;
    std::string why;
    // IMD, TD0 and HFE images hold IBM PC floppies as well: like a raw image
    // of 720 KB, one without MAP.DAT, or that is no PC-98 disk, is left to
    // the IBM PC reader.
    const auto either = [](const char* form) {
        return form != nullptr && (std::strcmp(form, "raw") == 0 || std::strncmp(form, "IMD", 3) == 0 ||
                                   std::strncmp(form, "TD0", 3) == 0 || std::strncmp(form, "HFE", 3) == 0);
    };
    if (pc98::decode_disk_forms(std::move(copy), disk, why) != 0) {
        // Known by its header (not only by its size): a damaged image.
        if (disk.form != nullptr && !either(disk.form)) {
            report(path, "pc98", std::string("damaged ") + disk.form + " image: " + why);
            return true;
        }
        return false;
    }
    const std::string form = disk.form;
    fat12::DiskImage image;
    const int32_t header_bytes = disk.header_bytes;
    if (fat12::attach_disk_data(image, std::move(disk.bytes), header_bytes, *disk.format) != 0) {
        if (either(disk.form)) return false;
        report(path, "pc98", form + " image whose FAT cannot be read");
        return true;
    }
    if (has_file(image, "MAP.DAT")) {
        report(path, "pc98", form + " image");
        return true;
    }
    if (either(disk.form)) return false;  // perhaps an IBM PC floppy of 720 KB
    report(path, "pc98", form + " image without MAP.DAT");
    return true;
}

bool identify_pc(const char* path, bool hfe) {
    fat12::DiskImage image;
    std::string why;
    if (pc::open_floppy_image(image, path, why) != 0) return false;
    if (!has_file(image, "MAPX00")) return false;
    const bool ega = has_file(image, "U2EGA.EXE");
    const bool cga = has_file(image, "ULTIMAII.EXE");
    const char* tiles = ega && cga ? "EGA and CGA tiles" : ega ? "EGA tiles" : cga ? "CGA tiles" : "no tiles";
    report(path, "pc", std::string(hfe ? "HFE image of a FAT12 floppy, " : "FAT12 floppy image, ") + tiles);
    return true;
}

bool identify_apple2(const char* path, const PageBuffer& bytes) {
    const apple2::DiskForm form = apple2::identify_disk_image(bytes);
    const size_t size = bytes.size();
    const bool plain_size = size % apple2_track_bytes == 0 && size >= apple2_fewest_tracks * apple2_track_bytes &&
                            size <= apple2_most_tracks * apple2_track_bytes;
    if (form == apple2::DiskForm::plain && !plain_size) return false;
    const std::string name = form == apple2::DiskForm::plain ? "plain" : apple2::disk_form_name(form);
    apple2::Dos33Image image;
    const int opened = apple2::dos33_open_image(image, path, apple2::SectorOrder::detect, 1);
    if (opened != 0 || image.catalog.size() == 0) {
        apple2::dos33_close_image(image);
        if (form == apple2::DiskForm::plain) return false;
        report(path, "apple2", "damaged " + name + " image");
        return true;
    }
    const bool master = apple2::dos33_find_file(image, "SHAPES") != nullptr;
    const bool galactic = !master && apple2::dos33_find_file(image, "MAP 50") != nullptr;
    const std::string order = image.order == apple2::SectorOrder::prodos ? ", ProDOS order" : "";
    apple2::dos33_close_image(image);
    if (master) report(path, "apple2-master", name + " image" + order);
    else if (galactic) report(path, "apple2-galactic", name + " image" + order);
    else if (form != apple2::DiskForm::plain) report(path, "apple2", name + " image of another disk");
    else return false;
    return true;
}

void identify_file(const char* path) {
    PageBuffer bytes;
    const int read = fat12::read_image_bytes(path, bytes, largest_image);
    if (read < 0) {
        report(path, "unknown", "cannot be read");
        return;
    }
    if (read > 0) {
        report(path, "unknown", "larger than any disk image of the game");
        return;
    }
    // The Apple II's wrapped and nibble forms first: their signatures are
    // surer than the loose check of a D88 header.
    const bool apple2_form = apple2::identify_disk_image(bytes) != apple2::DiskForm::plain;
    if (apple2_form && identify_apple2(path, bytes)) return;
    if (identify_pc98(path, bytes) || identify_pc(path, hfe::identify_hfe(bytes)) ||
        (!apple2_form && identify_apple2(path, bytes)))
        return;
    char detail[160];
    std::snprintf(detail, sizeof detail,
                  "%zu bytes: no IBM PC floppy, PC-98 image or Apple II disk of the game", bytes.size());
    report(path, "unknown", detail);
}

}  // namespace

int run_identify(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: u2identify FILE...\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) identify_file(argv[i]);
    return 0;
}
