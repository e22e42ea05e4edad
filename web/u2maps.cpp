// u2maps: ostrune, karsvik and tolbern as one WebAssembly module. The name
// it is started under (argv[0], its last path element) chooses the program;
// each runs exactly as its own executable does. Started as u2identify, it
// tells the page what the files dropped on it are (web/identify.h).
//
// WASI has no working folder of its own: the runner hands the one to use in
// the environment variable PWD (an absolute path inside a folder it mapped
// in), and relative paths are taken from there.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "apple2/run.h"
#include "pc/run.h"
#include "pc98/run.h"
#include "web/identify.h"

namespace {

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* folder = std::getenv("PWD"); folder != nullptr && folder[0] == '/' && chdir(folder) != 0) {
        std::printf("error: working folder '%s' is not mapped in\n", folder);
        return 1;
    }
    const char* name = argc > 0 ? base_name(argv[0]) : "";
    if (std::strcmp(name, "ostrune") == 0) return run_command_line(pc::command_line, pc::run_ostrune, argc, argv);
    if (std::strcmp(name, "karsvik") == 0) return run_command_line(pc98::command_line, pc98::run_karsvik, argc, argv);
    if (std::strcmp(name, "tolbern") == 0) return run_command_line(apple2::command_line, apple2::run_tolbern, argc, argv);
    if (std::strcmp(name, "u2identify") == 0) return run_identify(argc, argv);
    std::printf("usage: u2maps.wasm started as ostrune, karsvik, tolbern or u2identify (argv[0]), not '%s'\n", name);
    return 1;
}
