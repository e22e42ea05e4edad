// Files built into the program (the atlas viewer: Leaflet, its stylesheet
// and licence, the page's own script and style), written out by name.
#pragma once

#include <cstddef>

struct EmbeddedFile {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};

extern const EmbeddedFile embedded_files[];
extern const size_t embedded_file_count;
