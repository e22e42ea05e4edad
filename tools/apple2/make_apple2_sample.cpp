// make_apple2_sample OUTDIR [--do|--po] [--form FORM]: writes a made-up Apple
// II release of the game, U2Master and U2Galaxy, as 35-track DOS 3.3 disk
// images: plain (.dsk, DOS 3.3 sector order, or ProDOS order with --po), or
// with --form nib, woz1, woz2 or 2mg (a 2MG of the sectors in the order
// asked for) in that form.
#include <cstdio>
#include <cstring>
#include <string>

#include "file.h"
#include "nibble_image.h"
#include "sample_disk.h"

int main(int argc, char** argv) {
    const char* directory = nullptr;
    std::string form = "dsk";
    apple2::SectorOrder order = apple2::SectorOrder::dos;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        if (std::strcmp(argv[i], "--po") == 0) {
            order = apple2::SectorOrder::prodos;
        } else if (std::strcmp(argv[i], "--do") == 0) {
            order = apple2::SectorOrder::dos;
        } else if (std::strcmp(argv[i], "--form") == 0 && i + 1 < argc) {
            form = argv[++i];
        } else if (directory == nullptr && argv[i][0] != '-') {
            directory = argv[i];
        } else {
            ok = false;
        }
    }
    const bool known_form = form == "dsk" || form == "nib" || form == "woz1" || form == "woz2" || form == "2mg";
    if (directory == nullptr || !ok || !known_form) {
        std::printf("usage: make_apple2_sample OUTDIR [--do|--po] [--form dsk|nib|woz1|woz2|2mg]\n");
        return 1;
    }
    struct Output {
        const char* name;
        SampleDisk disk;
    } outputs[] = {{"U2Master", make_player_disk()}, {"U2Galaxy", make_galactic_disk()}};
    for (const Output& output : outputs) {
        const std::vector<uint8_t> dsk = build_dos33_image(output.disk, apple2::SectorOrder::dos);
        std::vector<uint8_t> bytes;
        const std::string extension = form == "woz1" || form == "woz2" ? "woz" : form;
        if (form == "dsk") bytes = build_dos33_image(output.disk, order);
        if (form == "nib") bytes = build_nib_image(dsk);
        if (form == "woz1") bytes = build_woz_image(dsk, 1);
        if (form == "woz2") bytes = build_woz_image(dsk, 2);
        if (form == "2mg") {
            bytes = build_two_img(build_dos33_image(output.disk, order), order == apple2::SectorOrder::prodos ? 1 : 0);
        }
        const std::string path = join_path(directory, (std::string(output.name) + "." + extension).c_str());
        if (write_file_bytes(path, bytes) != 0) {
            std::printf("error: write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
