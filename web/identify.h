// u2identify FILE...: what each file is, told by its content with the
// programs' own readers, one line per file:
//
//   PATH <tab> KIND <tab> DETAIL
//
// KIND is "pc" (an IBM PC floppy image holding the game's files), "pc98"
// (a PC-98 image in a form karsvik reads, or one damaged), "apple2-master"
// (an Apple II disk holding "SHAPES"), "apple2-galactic" (one holding the
// planets' MAP files), "apple2" (another or a damaged Apple II disk) or
// "unknown". DETAIL says the form in words. The readers' own lines (a
// sector that cannot be read, the sector order found) come in between,
// without tabs. Files larger than any disk image are refused unread.
#pragma once

int run_identify(int argc, char** argv);
