/*
 * Batch encoding and equality matching for PhoneticEncoder, both defined only through its encode
 * member.
 */
#include "vorlith/phonetic/encoder.hpp"

namespace vorlith::phonetic {

std::vector<std::string> PhoneticEncoder::encode_all(
    std::span<const std::string_view> texts) const {
    std::vector<std::string> codes;
    codes.reserve(texts.size());
    for (const std::string_view t : texts) codes.push_back(encode(t));
    return codes;
}

bool PhoneticEncoder::is_match(std::string_view a, std::string_view b) const {
    // Texts match exactly when their codes are equal strings.
    return encode(a) == encode(b);
}

}  // namespace vorlith::phonetic
