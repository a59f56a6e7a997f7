// Per-thread scratch strings for chains of text operations, so that the steps of a
// chain applied to many short texts do not allocate for every step. A lease takes a
// buffer of its own from the calling thread's pool (leases nest safely, also when a
// nested parallel loop runs other tasks on this thread) and gives it back, emptied,
// when it ends; it must end on the thread that took it.
#pragma once

#include <string>

namespace vorlith::preprocess::detail {

class ScratchString {
  public:
    ScratchString();
    ~ScratchString();
    ScratchString(const ScratchString&) = delete;
    ScratchString& operator=(const ScratchString&) = delete;

    std::string& str() noexcept { return *buf_; }

  private:
    std::string* buf_;
};

}  // namespace vorlith::preprocess::detail
