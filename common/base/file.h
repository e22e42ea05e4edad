// Owning FILE handles, opening a disk image with its size, and the joining
// of a directory and a file name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline FilePtr open_file(const char* path, const char* mode) { return FilePtr(std::fopen(path, mode)); }

// The stream's position, and a seek, in 64 bits where the C library offers
// them (off_t is 64 bits on Linux and on WASI, where long has 32 bits);
// Windows keeps the long of fseek and ftell.
inline int64_t tell_file(std::FILE* file) {
#if defined(_WIN32)
    return std::ftell(file);
#else
    return ftello(file);
#endif
}
inline int seek_file(std::FILE* file, int64_t offset, int whence) {
#if defined(_WIN32)
    return std::fseek(file, static_cast<long>(offset), whence);
#else
    return fseeko(file, static_cast<off_t>(offset), whence);
#endif
}

// Opens a disk image for reading and learns its size, the stream left at its
// start. The disk-image readers' messages: "open error", "seek error".
// Returns the open stream, or none after the message.
inline FilePtr open_image_file(const char* path, int64_t& size) {
    FilePtr file = open_file(path, "rb");
    if (!file) {
        std::printf("open error '%s'\n", path);
        return nullptr;
    }
    if (seek_file(file.get(), 0, SEEK_END) != 0 || (size = tell_file(file.get())) < 0) {
        std::printf("seek error '%s' (SEEK_END)\n", path);
        return nullptr;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        std::printf("seek error '%s' (SEEK_SET)\n", path);
        return nullptr;
    }
    return file;
}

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
