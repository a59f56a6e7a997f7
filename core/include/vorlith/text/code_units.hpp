// A text as fixed-width code points, the form a host may already hold it in, so that a
// caller can read it without decoding UTF-8. Plain view: no ownership, no threads of
// its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlith::text {

// width 1 (every code point below 256), 2 (every one below 65536) or 4 bytes per code
// point; size counts code points. Valid for as long as its holder keeps the text.
struct CodeUnits {
    const void* data = nullptr;
    std::size_t size = 0;
    std::uint8_t width = 1;
};

}  // namespace vorlith::text
