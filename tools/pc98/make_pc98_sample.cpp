// make_pc98_sample: writes the sample PC-98 release, one FDI floppy image
// (see pc98_sample.h).
//
//   make_pc98_sample OUTFILE
#include <cstdio>

#include "pc98_sample.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: make_pc98_sample OUTFILE\n");
        return 1;
    }
    return pc98::write_sample_release(argv[1]);
}
