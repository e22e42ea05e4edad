// tolbern: renders the 31 maps of the Apple II release into BMP files.
#include "run.h"

int main(int argc, char** argv) { return apple2::tolbern_main(argc, argv); }
