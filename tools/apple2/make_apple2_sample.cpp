// make_apple2_sample OUTDIR [--do|--po] [--form FORM] [--marks] [--variant V]
// [--seed N]: writes a made-up Apple II release of the game, U2Master and
// U2Galaxy, as 35-track DOS 3.3 disk images: plain (.dsk, DOS 3.3 sector
// order, or ProDOS order with --po), or with --form nib, woz1, woz2 or 2mg (a
// 2MG of the sectors in the order asked for) in that form. --marks writes the
// nibble forms (nib, woz1, woz2) with the marks of a copy-protected original
// (other prologues, no epilogues, a long gap, WOZ tracks off their place in
// the track map). --variant random, noise or flat draws another release from
// its seed (default 1; see sample_variant.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "apple2_sample.h"
#include "base/file.h"
#include "nibble_image.h"

using namespace apple2;

namespace {

int write_form(const std::string& directory, SectorOrder order, const std::string& form,
               const sample::Release& release, bool marks) {
    const NibbleLayout layout = marks ? protected_layout() : NibbleLayout{};
    struct Output {
        const char* name;
        SampleDisk disk;
    } outputs[] = {{"U2Master", make_player_disk(release)}, {"U2Galaxy", make_galactic_disk(release)}};
    for (const Output& output : outputs) {
        const std::vector<uint8_t> dsk = build_dos33_image(output.disk, SectorOrder::dos);
        std::vector<uint8_t> bytes;
        if (form == "nib") bytes = build_nib_image(dsk, {}, layout);
        if (form == "woz1") bytes = build_woz_image(dsk, 1, {}, layout);
        if (form == "woz2") bytes = build_woz_image(dsk, 2, {}, layout);
        if (form == "2mg") bytes = build_two_img(build_dos33_image(output.disk, order), order == SectorOrder::prodos ? 1 : 0);
        const std::string extension = form == "woz1" || form == "woz2" ? "woz" : form;
        const std::string path = join_path(directory.c_str(), (std::string(output.name) + "." + extension).c_str());
        if (write_file_bytes(path, bytes) != 0) {
            std::printf("error: write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* directory = nullptr;
    std::string form = "dsk";
    SectorOrder order = SectorOrder::dos;
    sample::Release release;
    bool marks = false;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        if (std::strcmp(argv[i], "--po") == 0) {
            order = SectorOrder::prodos;
        } else if (std::strcmp(argv[i], "--do") == 0) {
            order = SectorOrder::dos;
        } else if (std::strcmp(argv[i], "--marks") == 0) {
            marks = true;
        } else if (std::strcmp(argv[i], "--form") == 0 && i + 1 < argc) {
            form = argv[++i];
        } else if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) {
            ok = sample::parse_variant(argv[++i], release.variant);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            ok = sample::parse_seed(argv[++i], release.seed);
        } else if (directory == nullptr && argv[i][0] != '-') {
            directory = argv[i];
        } else {
            ok = false;
        }
    }
    const bool known_form = form == "dsk" || form == "nib" || form == "woz1" || form == "woz2" || form == "2mg";
    const bool nibbles = form == "nib" || form == "woz1" || form == "woz2";
    if (directory == nullptr || !ok || !known_form || (marks && !nibbles)) {
        std::printf("usage: make_apple2_sample OUTDIR [--do|--po] [--form dsk|nib|woz1|woz2|2mg] [--marks]"
                    " [--variant sample|random|noise|flat] [--seed N]\n");
        return 1;
    }
    if (form == "dsk") return write_sample_release(directory, order, release);
    return write_form(directory, order, form, release, marks);
}
