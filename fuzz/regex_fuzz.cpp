// Regular-expression replacement with outside patterns and replacements: compiled in
// linear time or refused with "invalid regex: ...", never a crash.
#include <cstdint>

#include "fuzz_input.hpp"
#include "vorlith/preprocess/regex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    const auto parts = vorlith::fuzz::split(data, size, 3);
    (void)vorlith::preprocess::regex_replace(parts[2], parts[0], parts[1]);
    return 0;
}
