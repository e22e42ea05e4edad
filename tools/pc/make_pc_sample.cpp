// make_pc_sample: writes a sample IBM PC game directory for ostrune.
//
//   make_pc_sample OUTDIR [SHAPES-BMP]
//
// OUTDIR (made when missing) receives the 31 MAP and 31 MON files of the
// catalogue and the two executables; with SHAPES-BMP the EGA tiles are also
// written as the bitmap ostrune's -s option reads (see pc_sample.h).
#include <cstdio>

#include "pc_sample.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_pc_sample OUTDIR [SHAPES-BMP]\n");
        return 2;
    }
    return pc::write_sample_release(argv[1], argc == 3 ? argv[2] : nullptr);
}
