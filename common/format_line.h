// One line of text made with printf's formats, for messages built before
// they are printed (a reader's reason for refusing a file, say).
#pragma once

#include <string>

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string format_line(const char* format, ...);
