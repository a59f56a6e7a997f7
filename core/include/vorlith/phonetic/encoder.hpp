// The common interface of the phonetic coders. A coder turns a name into a short key
// so that names which sound alike get equal keys. Coders are pure functions of their
// input: they hold no mutable state, never fail, and one object may be shared by any
// number of threads (hold it through EncoderHandle). Input is UTF-8; most coders look
// only at the ASCII letters of the text and ignore everything else, and their codes are
// ASCII, so byte length and code-point length of a code agree.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlith::phonetic {

class PhoneticEncoder {
  public:
    virtual ~PhoneticEncoder() = default;

    // The code of one text. Never fails.
    virtual std::string encode(std::string_view text) const = 0;

    // The codes of many texts, in input order; the same as calling encode on each.
    std::vector<std::string> encode_all(std::span<const std::string_view> texts) const;

    // True when both texts get byte-for-byte equal codes (two empty codes are equal).
    bool is_match(std::string_view a, std::string_view b) const;
};

// A shared, thread-safe handle to an immutable coder.
using EncoderHandle = std::shared_ptr<const PhoneticEncoder>;

}  // namespace vorlith::phonetic
