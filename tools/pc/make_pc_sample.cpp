// make_pc_sample: writes a sample IBM PC game directory for ostrune.
//
//   make_pc_sample OUTDIR [SHAPES-BMP] [--variant sample|random|noise|flat] [--seed N]
//
// OUTDIR (made when missing) receives the 31 MAP and 31 MON files of the
// catalogue and the two executables; with SHAPES-BMP the EGA tiles are also
// written as the bitmap ostrune's -s option reads (see pc_sample.h). Another
// variant than the sample is drawn from its seed (default 1; see
// sample_variant.h).
#include <cstdio>
#include <cstring>

#include "pc_sample.h"

int main(int argc, char** argv) {
    const char* paths[2] = {nullptr, nullptr};
    int path_count = 0;
    sample::Release release;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        if (std::strcmp(argv[i], "--variant") == 0 && i + 1 < argc) ok = sample::parse_variant(argv[++i], release.variant);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) ok = sample::parse_seed(argv[++i], release.seed);
        else if (argv[i][0] != '-' && path_count < 2) paths[path_count++] = argv[i];
        else ok = false;
    }
    if (!ok || path_count == 0) {
        std::fprintf(stderr, "usage: make_pc_sample OUTDIR [SHAPES-BMP] [--variant sample|random|noise|flat] [--seed N]\n");
        return 2;
    }
    return pc::write_sample_release(paths[0], paths[1], release);
}
