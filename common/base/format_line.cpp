/*
 * Formats into 200 bytes on the stack; longer text is cut to 199 characters.
 */
#include "base/format_line.h"

#include <cstdarg>
#include <cstdio>

std::string format_line(const char* format, ...) {
    char line[200];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    return line;
}
