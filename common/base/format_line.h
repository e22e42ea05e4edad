// One line of text made with printf's formats, for messages built before
// they are printed (a reader's reason for refusing a file, say).
#pragma once

#include <cstdio>
#include <string>

#if defined(__MINGW32__)
// the C++ library's own printf there (C99 formats such as %zu), not msvcrt's
__attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string format_line(const char* format, ...);
