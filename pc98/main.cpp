// karsvik: renders the 31 maps of the PC-98 release into BMP files.
#include "run.h"

int main(int argc, char** argv) { return run_command_line(pc98::command_line, pc98::run_karsvik, argc, argv); }
