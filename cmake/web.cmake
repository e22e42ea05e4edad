# The WebAssembly build: the programs' libraries (common/, pc/, pc98/,
# apple2/) and web/u2maps.cpp linked into one module, site/u2maps.wasm. The
# tests, fuzzers, sample generators and packaging are the native build's.

# What the module cannot do without, from outside the source tree, is
# fetched beforehand by tools/web-deps; the build downloads nothing.
set(U2_WEB_DEPS_DIR "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Folder of the WebAssembly build's sources from elsewhere (tools/web-deps DIR)")

# The part of <filesystem> the programs use (web/include/filesystem), ahead
# of libc++'s, which this libc++ leaves out.
include_directories(BEFORE SYSTEM ${PROJECT_SOURCE_DIR}/web/include)

# zlib from Debian's source package, built with the module's compiler, so
# that the module's PNG files hold the bytes of the native programs'. Only
# the parts the programs call: deflate and CRC-32.
set(u2_zlib_dir ${U2_WEB_DEPS_DIR}/zlib)
if(NOT EXISTS ${u2_zlib_dir}/deflate.c OR NOT EXISTS ${u2_zlib_dir}/zlib.h)
  message(FATAL_ERROR "zlib's source is missing in ${u2_zlib_dir}: run tools/web-deps ${U2_WEB_DEPS_DIR}")
endif()
enable_language(C)
add_library(u2zlib STATIC
  ${u2_zlib_dir}/adler32.c
  ${u2_zlib_dir}/crc32.c
  ${u2_zlib_dir}/deflate.c
  ${u2_zlib_dir}/trees.c
  ${u2_zlib_dir}/zutil.c
)
# zlib's own code, as its authors write it: no warnings of ours.
target_compile_options(u2zlib PRIVATE -w)
target_compile_definitions(u2zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
target_include_directories(u2zlib SYSTEM PUBLIC ${u2_zlib_dir})
add_library(ZLIB::ZLIB ALIAS u2zlib)
set(ZLIB_FOUND TRUE)

add_subdirectory(common)
add_subdirectory(pc)
add_subdirectory(pc98)
add_subdirectory(apple2)
add_subdirectory(web)

# The programs' own executables are the native build's: here only the module.
set_target_properties(ostrune karsvik tolbern PROPERTIES EXCLUDE_FROM_ALL ON)
