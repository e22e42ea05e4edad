// Shared by the fuzz targets: quiet standard output and a scratch file that
// the loaders can open by name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The programs print their messages on standard output; a fuzzer run does
// not need them.
inline void silence_stdout() { std::freopen("/dev/null", "w", stdout); }

// A file in memory-backed storage, one per fuzzing process.
inline const std::string& scratch_path(const char* name) {
    static const std::string path = [name] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(base) + "/u2fuzz-" + std::to_string(getpid()) + "-" + name;
    }();
    return path;
}

inline bool write_scratch(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}
