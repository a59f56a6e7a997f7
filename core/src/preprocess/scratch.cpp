#include "preprocess/detail/scratch.hpp"

#include <memory>
#include <vector>

namespace vorlith::preprocess::detail {

namespace {

// Buffers grown past this are dropped rather than kept for the next lease.
constexpr std::size_t kMaxKeptCapacity = std::size_t{1} << 20;

thread_local std::vector<std::unique_ptr<std::string>> FREE_SCRATCH;

}  // namespace

ScratchString::ScratchString() {
    auto& pool = FREE_SCRATCH;
    if (pool.empty()) {
        buf_ = new std::string();
    } else {
        buf_ = pool.back().release();
        pool.pop_back();
    }
}

ScratchString::~ScratchString() {
    if (buf_->capacity() > kMaxKeptCapacity) {
        delete buf_;
        return;
    }
    buf_->clear();
    try {
        FREE_SCRATCH.emplace_back(buf_);
    } catch (...) {
        delete buf_;
    }
}

}  // namespace vorlith::preprocess::detail
