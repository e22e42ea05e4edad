// make_apple2_sample OUTDIR [--po]: writes a made-up Apple II release of the
// game, U2Master.dsk and U2Galaxy.dsk, as 35-track DOS 3.3 disk images in
// DOS 3.3 sector order, or ProDOS order with --po.
#include <cstdio>
#include <cstring>

#include "file.h"
#include "sample_disk.h"

int main(int argc, char** argv) {
    const char* directory = nullptr;
    apple2::SectorOrder order = apple2::SectorOrder::dos;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--po") == 0) {
            order = apple2::SectorOrder::prodos;
        } else if (std::strcmp(argv[i], "--do") == 0) {
            order = apple2::SectorOrder::dos;
        } else if (directory == nullptr && argv[i][0] != '-') {
            directory = argv[i];
        } else {
            directory = nullptr;
            break;
        }
    }
    if (directory == nullptr) {
        std::printf("usage: make_apple2_sample OUTDIR [--do|--po]\n");
        return 1;
    }
    struct Output {
        const char* name;
        SampleDisk disk;
    } outputs[] = {{"U2Master.dsk", make_player_disk()}, {"U2Galaxy.dsk", make_galactic_disk()}};
    for (const Output& output : outputs) {
        const std::string path = join_path(directory, output.name);
        if (write_file_bytes(path, build_dos33_image(output.disk, order)) != 0) {
            std::printf("error: write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
