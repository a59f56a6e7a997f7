// NamedRegistry: a process-wide registry of host-supplied components of one kind
// (blockers, comparators, classifiers, preprocessors, tokenizers): a map from name
// (exact, case-sensitive) to a shared handle on the component's function.
//
// Each component family keeps its registry beside it (blocking/custom.hpp,
// compare/custom.hpp, classify/custom.hpp, preprocess/custom.hpp,
// preprocess/custom_tokenizer.hpp), made on first use and never destroyed, so that no
// host callable is released after the host has gone.
//
// Thread-safety: one reader-writer lock per registry, taken exclusively to register
// and remove, shared to look up and list, and held only while the map is read or
// changed, never while a component runs. A look-up hands out a shared handle: a
// component in use keeps its function alive after its entry is replaced or removed.
// A handle displaced by a change is released after the lock is dropped, since
// releasing the last handle of a host callable runs host code, which may use the
// registry again.
// Complexity: O(log n) per operation, n the number of entries.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlith/error.hpp"
#include "vorlith/result.hpp"

namespace vorlith::registry {

template <class Fn>
class NamedRegistry {
  public:
    using Handle = std::shared_ptr<const Fn>;

    // kind names the component in messages: "blocker", "comparator", ...
    explicit NamedRegistry(const char* kind) : kind_(kind) {}
    NamedRegistry(const NamedRegistry&) = delete;
    NamedRegistry& operator=(const NamedRegistry&) = delete;

    // Registers fn under name, replacing an earlier entry of that name without notice.
    // InvalidConfig "{kind} name cannot be empty" for an empty name (nothing changes).
    Status insert(std::string name, Handle fn) {
        if (name.empty()) return invalid_config(std::string(kind_) + " name cannot be empty");
        Handle replaced;  // released after the lock
        {
            std::unique_lock lock(mu_);
            replaced = std::exchange(entries_[std::move(name)], std::move(fn));
        }
        return ok_status();
    }

    // Removes the entry of name; true when there was one.
    bool remove(std::string_view name) {
        Handle removed;  // released after the lock
        {
            std::unique_lock lock(mu_);
            const auto it = entries_.find(name);
            if (it == entries_.end()) return false;
            removed = std::move(it->second);
            entries_.erase(it);
        }
        return true;
    }

    // The handle registered under name, or null.
    Handle find(std::string_view name) const {
        std::shared_lock lock(mu_);
        const auto it = entries_.find(name);
        return it == entries_.end() ? nullptr : it->second;
    }

    // The handle registered under name, or InvalidConfig "unknown custom {kind}: `{name}`".
    Result<Handle> get(std::string_view name) const {
        if (Handle fn = find(name)) return fn;
        return invalid_config("unknown custom " + std::string(kind_) + ": `" + std::string(name) +
                              "`");
    }

    // The registered names (ascending byte order, which callers must not rely on).
    std::vector<std::string> names() const {
        std::shared_lock lock(mu_);
        std::vector<std::string> out;
        out.reserve(entries_.size());
        for (const auto& entry : entries_) out.push_back(entry.first);
        return out;
    }

  private:
    const char* kind_;
    mutable std::shared_mutex mu_;
    std::map<std::string, Handle, std::less<>> entries_;
};

}  // namespace vorlith::registry
