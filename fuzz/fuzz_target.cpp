// The libFuzzer entry: each input is one platform and one call of the module.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::fuzz_one(data, size); }
