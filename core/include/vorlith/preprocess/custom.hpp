// The process-wide registry of custom preprocessors, CUSTOM_PREPROCESSORS: names
// mapped to callables that a "custom:<name>" chain step runs. Guarded by one
// reader-writer lock, taken shared for look-ups and exclusively for registration and
// removal, and never held while a preprocessor runs: find() hands out a shared
// reference, so a preprocessor removed while it runs stays alive until it returns.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/result.hpp"

namespace vorlith::preprocess {

// A custom preprocessor: text in, new text (or an error) out. Called from any thread.
using CustomPreprocessor = std::function<Result<std::string>(std::string_view)>;

class CustomPreprocessorRegistry {
  public:
    // Registers fn under name, replacing an earlier entry of that name.
    void insert(std::string name, CustomPreprocessor fn);
    // True when name was registered.
    bool remove(std::string_view name);
    // The preprocessor registered under name (exact match), or null.
    std::shared_ptr<const CustomPreprocessor> find(std::string_view name) const;
    // Registered names in ascending byte order.
    std::vector<std::string> names() const;

  private:
    mutable std::shared_mutex mu_;
    std::map<std::string, std::shared_ptr<const CustomPreprocessor>, std::less<>> entries_;
};

extern CustomPreprocessorRegistry CUSTOM_PREPROCESSORS;

}  // namespace vorlith::preprocess
