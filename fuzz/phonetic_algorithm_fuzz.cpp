// Stored phonetic algorithms: decode or refuse; what decodes encodes back identically.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vorlith/phonetic/algorithm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* begin = reinterpret_cast<const std::byte*>(data);
    const std::byte* p = begin;
    // p advances past the bytes the reader consumed, and bytes after that are ignored.
    auto algorithm = vorlith::phonetic::read_phonetic_algorithm(p, begin + size);
    if (!algorithm.ok()) return 0;
    std::vector<std::byte> out;
    vorlith::phonetic::write_phonetic_algorithm(*algorithm, out);
    // Writing must reproduce exactly the consumed prefix, byte for byte.
    if (out.size() != static_cast<std::size_t>(p - begin)) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != begin[i]) std::abort();
    (void)algorithm->encode("Schwarzenegger");
    return 0;
}
