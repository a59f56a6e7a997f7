#include "vorlith/preprocess/custom.hpp"

#include <mutex>

namespace vorlith::preprocess {

CustomPreprocessorRegistry CUSTOM_PREPROCESSORS;

void CustomPreprocessorRegistry::insert(std::string name, CustomPreprocessor fn) {
    auto entry = std::make_shared<const CustomPreprocessor>(std::move(fn));
    std::unique_lock lock(mu_);
    entries_.insert_or_assign(std::move(name), std::move(entry));
}

bool CustomPreprocessorRegistry::remove(std::string_view name) {
    std::shared_ptr<const CustomPreprocessor> dropped;  // released after the lock
    std::unique_lock lock(mu_);
    const auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    dropped = std::move(it->second);
    entries_.erase(it);
    return true;
}

std::shared_ptr<const CustomPreprocessor> CustomPreprocessorRegistry::find(
    std::string_view name) const {
    std::shared_lock lock(mu_);
    const auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : it->second;
}

std::vector<std::string> CustomPreprocessorRegistry::names() const {
    std::shared_lock lock(mu_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [name, fn] : entries_) out.push_back(name);
    return out;
}

}  // namespace vorlith::preprocess
