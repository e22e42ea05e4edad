// Owning FILE handles and the joining of a directory and a file name.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline FilePtr open_file(const char* path, const char* mode) { return FilePtr(std::fopen(path, mode)); }

#ifdef _WIN32
constexpr char path_separator = '\\';
#else
constexpr char path_separator = '/';
#endif

// The directory, one separator (whatever the directory ends with), the name;
// the bare name when there is no directory.
inline std::string join_path(const char* directory, const char* name) {
    if (directory == nullptr) return name;
    std::string path(directory);
    path += path_separator;
    path += name;
    return path;
}
