// The deflate encoder: every input must come back from zlib's inflate as
// it went in. One scratch record serves every input, as a run's does.
#include <zlib.h>

#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "png/deflate.h"

namespace {
DeflateScratch scratch;  // kept from input to input, as a run keeps it
PageBuffer stream;
std::vector<uint8_t> back;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!stream.resize(0) || !zlib_compress(data, size, stream, scratch)) __builtin_trap();
    back.resize(size + 1);
    uLongf length = back.size();
    if (uncompress(back.data(), &length, stream.data(), stream.size()) != Z_OK || length != size ||
        (size > 0 && std::memcmp(back.data(), data, size) != 0)) {
        __builtin_trap();
    }
    return 0;
}
