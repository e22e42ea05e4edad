// karsvik's whole run on a damaged copy of the sample floppy image, in a
// scratch folder of its own (the maps go to /dev/null).
//
// Input: one byte of options (bit 0 -n, bit 1 -t, bit 2 -N, bit 3 -M, bits
// 4 and 5 both set: no --overwrite, so the run is asked and told no), one
// byte choosing the maps (chosen_maps in fuzz_support.h), then patch
// records (fuzz_support.h) over the image file.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pc98_sample.h"
#include "run.h"

using namespace pc98;

namespace {

std::vector<Overlay> image(1);
std::string work_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silence_stdout();
    make_overlay(image[0], make_sample_image(), scratch_path("disk.fdi"));
    work_dir = null_maps_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    apply_patches(data + 2, size - 2, image);

    Arguments arguments;
    arguments.add("karsvik");
    arguments.add("-d");
    arguments.add(image[0].path);
    if (options & 1) arguments.add("-n");
    if (options & 2) arguments.add("-t");
    if (options & 4) arguments.add("-N");
    if (options & 8) arguments.add("-M");
    if ((options & 0x30) != 0x30) arguments.add("--overwrite");
    if (const std::string maps = chosen_maps(data[1]); !maps.empty()) {
        arguments.add("--map");
        arguments.add(maps);
    }
    in_directory(work_dir, [&] { return run_command_line(command_line, run_karsvik, arguments.argc(), arguments.argv()); });
    restore_overlay(image[0]);
    return 0;
}
