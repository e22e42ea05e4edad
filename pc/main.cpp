// ostrune: renders the 31 maps of the IBM PC release into BMP files.
#include "run.h"

int main(int argc, char** argv) { return pc::ostrune_main(argc, argv); }
