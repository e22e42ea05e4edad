// The C++ library's allocation path in the programs: every std::string,
// std::vector, path or JSON value that grows takes its memory here.
//
// The programs are built without exceptions, so the library's own operator
// new, which throws std::bad_alloc when memory runs out, would end the run
// in std::terminate (an abort, no message). Here a failed allocation ends it
// as every other allocation that fails does: "error: memory exhausted!" on
// standard output and exit status 1. Our own buffers (base/buffer.h,
// base/fresh_memory.h) never come here: they ask calloc and report the
// failure themselves. The nothrow forms keep their meaning: null. (No type
// of ours asks for more than the usual alignment; those forms stay the
// library's.)
//
// Linked into the three programs and the WebAssembly module only (tests and
// tools keep the library's operator new), and left out of the sanitizer
// builds, whose runtime has its own operator new to check every block with.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void report_memory_exhausted() {
    std::printf("error: memory exhausted!\n");
    std::fflush(stdout);
    std::_Exit(1);
}

void* take(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) report_memory_exhausted();
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return take(size); }
void* operator new[](std::size_t size) { return take(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
