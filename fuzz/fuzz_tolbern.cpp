// tolbern's whole run on damaged copies of the two sample disk images, in a
// scratch folder of its own (the maps go to /dev/null).
//
// Input: one byte of options (bits 0-1: 1 -B, 3 -B -B, else none; bit 2
// -n, bit 3 -t, bit 4 --no-mon-files, bit 5 --ignore-diff; bits 6-7: 1
// --po, 3 no --overwrite, so the run is asked and told no), one byte
// choosing the maps (chosen_maps in fuzz_support.h), then patch records
// (fuzz_support.h) over the player master disk (file 0) and the galactic
// disk (file 1).
#include <string>
#include <vector>

#include "dos33.h"
#include "fuzz_support.h"
#include "apple2_sample.h"
#include "run.h"

using namespace apple2;

namespace {

std::vector<Overlay> disks(2);
std::string work_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    make_overlay(disks[0], build_dos33_image(make_player_disk(), SectorOrder::dos), scratch_path("U2Master.dsk"));
    make_overlay(disks[1], build_dos33_image(make_galactic_disk(), SectorOrder::dos), scratch_path("U2Galaxy.dsk"));
    work_dir = null_maps_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    apply_patches(data + 2, size - 2, disks);

    Arguments arguments;
    arguments.add("tolbern");
    arguments.add("-d1");
    arguments.add(disks[0].path);
    arguments.add("-d2");
    arguments.add(disks[1].path);
    // Composite colour, by far the slowest form, for one input in four.
    const int blur = (options & 3) == 3 ? 2 : (options & 1);
    for (int i = 0; i < blur; ++i) arguments.add("-B");
    if (options & 4) arguments.add("-n");
    if (options & 8) arguments.add("-t");
    if (options & 0x10) arguments.add("--no-mon-files");
    if (options & 0x20) arguments.add("--ignore-diff");
    if ((options >> 6) == 1) arguments.add("--po");
    if ((options >> 6) != 3) arguments.add("--overwrite");
    if (const std::string maps = chosen_maps(data[1]); !maps.empty()) {
        arguments.add("--map");
        arguments.add(maps);
    }
    in_directory(work_dir, [&] { return run_command_line(command_line, run_tolbern, arguments.argc(), arguments.argv()); });
    for (Overlay& disk : disks) restore_overlay(disk);
    return 0;
}
