// Writing a map image under its file name, asking before an existing file is replaced.
#pragma once

#include "image.h"

// Returns 0 when the file was written, -1 otherwise (also when the user
// declines to overwrite).
int write_bitmap_file(const char* path, const MapImage& image, int overwrite);
// The same for a PNG file.
int write_png_file(const char* path, const MapImage& image, int overwrite);

// Prints "<question> (Y or N): " and reads standard input up to the first
// y/Y/n/N. Returns 1 for yes, 0 for no and 0 when input ends first.
int ask_yes_no(const char* question);
