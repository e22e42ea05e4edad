// tolbern's command line and main flow: all 31 maps of the Apple II release
// from the two DOS 3.3 disk images into bitmap files in the current directory.
#pragma once

namespace apple2 {

// The exit status: 0 only after all 31 files are written.
int tolbern_main(int argc, char** argv);

}  // namespace apple2
