/*
 * Reads a strict boolean byte and a length-prefixed UTF-8 string from the reader's buffer,
 * returning an error instead of a value on bad input.
 */
#include "vorlith/io/bytes.hpp"

#include "vorlith/text/utf8.hpp"

namespace vorlith::io {

Result<bool> ByteReader::boolean() {
    auto b = u8();
    if (!b) return std::move(b).error();
    if (*b > 1) {
        return failure("invalid value: integer `" + std::to_string(*b) +
                       "`, expected a boolean (0 or 1)");
    }
    return *b == 1;
}

Result<std::string> ByteReader::str() {
    auto len = u64();
    if (!len) return std::move(len).error();
    // Checked before copying, so a corrupt length cannot read past the buffer or allocate that
    // much.
    if (*len > remaining()) return end_of_file();
    std::string s(reinterpret_cast<const char*>(position()), static_cast<std::size_t>(*len));
    p_ += *len;
    if (!text::is_valid_utf8(s)) return failure("string is not valid utf8: invalid utf-8 sequence");
    return s;
}

}  // namespace vorlith::io
