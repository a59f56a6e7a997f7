// A growable vector of 32-bit counts whose storage is aligned to 32 bytes, so that
// vector loads over it never straddle an alignment boundary. Capacity starts at 8 and
// doubles.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

namespace vorlith::metrics::detail {

class AlignedVec {
  public:
    AlignedVec() = default;
    AlignedVec(const AlignedVec&) = delete;
    AlignedVec& operator=(const AlignedVec&) = delete;
    ~AlignedVec() { release(); }

    void clear() noexcept { size_ = 0; }
    void push_back(std::uint32_t v) {
        if (size_ == capacity_) grow();
        data_[size_++] = v;
    }
    const std::uint32_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

  private:
    static constexpr std::align_val_t kAlign{32};
    void grow() {
        const std::size_t cap = capacity_ == 0 ? 8 : capacity_ * 2;
        auto* fresh = static_cast<std::uint32_t*>(::operator new(cap * sizeof(std::uint32_t), kAlign));
        if (size_ != 0) std::memcpy(fresh, data_, size_ * sizeof(std::uint32_t));
        release();
        data_ = fresh;
        capacity_ = cap;
    }
    void release() noexcept {
        if (data_ != nullptr) ::operator delete(data_, kAlign);
        data_ = nullptr;
    }
    std::uint32_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace vorlith::metrics::detail
