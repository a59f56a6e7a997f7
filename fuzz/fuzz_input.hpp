// Splitting one fuzz input into several fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlith::fuzz {

// The input cut at each 0x00 byte, at most max_parts parts (the last keeps the rest).
inline std::vector<std::string_view> split(const std::uint8_t* data, std::size_t size,
                                           std::size_t max_parts) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < max_parts) {
        const std::size_t cut = all.find('\0');
        if (cut == std::string_view::npos) break;
        parts.push_back(all.substr(0, cut));
        all.remove_prefix(cut + 1);
    }
    parts.push_back(all);
    while (parts.size() < max_parts) parts.emplace_back();
    return parts;
}

}  // namespace vorlith::fuzz
