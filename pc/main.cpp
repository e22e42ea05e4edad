// ostrune: renders the 31 maps of the IBM PC release into BMP files.
#include "run.h"

int main(int argc, char** argv) { return run_command_line(pc::command_line, pc::run_ostrune, argc, argv); }
