// ostrune: renders the 31 maps of the IBM PC release into BMP files in the
// current directory.
#include "main_flow.h"
#include "options.h"

int main(int argc, char** argv) {
    pc::Settings settings;
    if (pc::read_command_line(argc, argv, settings) < 0) return 1;
    return pc::run_ostrune(settings);
}
