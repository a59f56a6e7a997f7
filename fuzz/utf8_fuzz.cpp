// UTF-8 decoding of arbitrary bytes: counts agree, valid text round-trips, and the
// decoded form of anything re-encodes to valid text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vorlith/text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vorlith::text;
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    const std::u32string cps = decode_utf8(s);
    if (cps.size() != count_code_points(s)) std::abort();
    const std::string again = encode_utf8(cps);
    if (!is_valid_utf8(again)) std::abort();
    if (is_valid_utf8(s) && again != s) std::abort();
    if (is_ascii(s) && cps.size() != s.size()) std::abort();
    return 0;
}
