// tolbern: renders the 31 maps of the Apple II release into BMP files.
#include "run.h"

int main(int argc, char** argv) { return run_command_line(apple2::command_line, apple2::run_tolbern, argc, argv); }
