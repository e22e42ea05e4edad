// The project's version, as CMake's project() gives it.
#pragma once

extern const char* const u2_version;
