// make_apple2_sample OUTDIR [--po]: writes a made-up Apple II release of the
// game, U2Master.dsk and U2Galaxy.dsk, as 35-track DOS 3.3 disk images in
// DOS 3.3 sector order, or ProDOS order with --po.
#include <cstdio>
#include <cstring>

#include "apple2_sample.h"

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
    return apple2::write_sample_release(directory, order);
}
