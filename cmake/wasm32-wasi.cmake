# Compiling the programs to one WebAssembly module (wasm32-wasi, preview 1)
# with Debian's clang 16, wasi-libc and libc++ for wasm32 (tools/web-deps
# installs them). Only the WASI headers and libraries are seen: the build
# machine's /usr/include is left off the include path.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(U2_WASI ON)

find_program(CMAKE_C_COMPILER NAMES clang-16 PATHS /usr/lib/llvm-16/bin REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++-16 PATHS /usr/lib/llvm-16/bin REQUIRED)
find_program(CMAKE_AR NAMES llvm-ar-16 PATHS /usr/lib/llvm-16/bin REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-16 PATHS /usr/lib/llvm-16/bin REQUIRED)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

set(u2_wasi_include /usr/include/wasm32-wasi)
set(u2_wasi_libcxx_include /usr/lib/llvm-16/include/wasm32-wasi/c++/v1)
foreach(header ${u2_wasi_include}/stdio.h ${u2_wasi_libcxx_include}/cstdio /usr/lib/wasm32-wasi/libc++.a)
  if(NOT EXISTS ${header})
    message(FATAL_ERROR "${header} is missing: run tools/web-deps (Debian: wasi-libc, libc++-16-dev-wasm32)")
  endif()
endforeach()
# Bulk memory (memcpy and memset as single instructions) and 128-bit SIMD:
# every current browser and Node 20 have both.
set(u2_wasm_features "-mbulk-memory -msimd128")
set(CMAKE_C_FLAGS_INIT "${u2_wasm_features} -nostdlibinc -isystem ${u2_wasi_include}")
set(CMAKE_CXX_FLAGS_INIT "${u2_wasm_features} -nostdlibinc -isystem ${u2_wasi_libcxx_include} -isystem ${u2_wasi_include}")
# The link sees the compile flags too; the include ones mean nothing to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wno-unused-command-line-argument")

set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
