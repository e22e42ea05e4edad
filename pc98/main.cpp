// karsvik: renders the 31 maps of the PC-98 release into BMP files.
#include "run.h"

int main(int argc, char** argv) { return pc98::karsvik_main(argc, argv); }
