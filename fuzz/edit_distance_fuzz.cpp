// Differential: the bit-parallel edit distances against plain dynamic programmes on
// arbitrary (also invalid) UTF-8.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "metrics/edit_reference.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The size cap bounds the cost of the quadratic reference programmes.
    if (size > 600) return 0;
    // The input is cut at its first zero byte, and a missing second part is empty.
    const auto parts = vorlith::fuzz::split(data, size, 2);
    const auto a = vorlith::text::decode_utf8(parts[0]);
    const auto b = vorlith::text::decode_utf8(parts[1]);
    // The library gets raw bytes while the reference gets decoded code points, so the two must
    // agree on ill-formed bytes too.
    if (vorlith::metrics::levenshtein_distance(parts[0], parts[1]) !=
        vorlith::testing::reference_levenshtein(a, b))
        std::abort();
    if (vorlith::metrics::damerau_levenshtein_distance(parts[0], parts[1]) !=
        vorlith::testing::reference_osa(a, b))
        std::abort();
    return 0;
}
