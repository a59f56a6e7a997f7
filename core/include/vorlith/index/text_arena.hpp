// The stored strings of an index, back to back in one growing buffer: one allocation for
// all of them instead of one per string, and nothing to free one by one. A string is
// named by its TextSpan, which stays valid as the arena grows (views do not).
// Thread-safety: none (the owning index's).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorlith::index {

struct TextSpan {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

class TextArena {
  public:
    TextSpan add(std::string_view s) {
        const TextSpan span{bytes_.size(), s.size()};
        bytes_.append(s);
        return span;
    }
    std::string_view view(TextSpan s) const noexcept {
        return std::string_view(bytes_.data() + s.offset, s.size);
    }
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    // Every string back to back (with those no longer used).
    std::string_view all() const noexcept { return bytes_; }
    void clear() noexcept { bytes_.clear(); }
    std::uint64_t capacity() const noexcept { return bytes_.capacity(); }

  private:
    std::string bytes_;
};

}  // namespace vorlith::index
