// CUSTOM_METRICS: host-registered metrics by name, behind one reader-writer lock
// taken shared for look-ups and exclusively for changes, never while a metric runs.
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::metrics {

namespace {

struct Registry {
    std::shared_mutex mu;
    std::unordered_map<std::string, std::shared_ptr<const CustomMetricFn>> entries;
};

Registry& CUSTOM_METRICS() {
    // Created empty on first use and never destroyed: host callables must not be
    // released after the interpreter has gone.
    static Registry* registry = new Registry();
    return *registry;
}

std::string expected_names() {
    std::string out;
    for (std::uint32_t i = 0; i < kBuiltinMetricCount; ++i) {
        if (i != 0) out += ", ";
        out += builtin_metric_name(i);
    }
    return out;
}

}  // namespace

Result<Metric> metric_from_name(std::string_view name) {
    if (auto index = builtin_metric_index(name)) return Metric::builtin(*index);
    {
        Registry& r = CUSTOM_METRICS();
        std::shared_lock lock(r.mu);
        auto it = r.entries.find(std::string(name));
        if (it != r.entries.end()) return Metric(variant::Custom{it->first, it->second});
    }
    static const std::string expected = expected_names();
    return invalid_config("unknown metric: `" + std::string(name) + "`. Expected one of: " +
                          expected);
}

Status register_custom_metric(std::string name, std::shared_ptr<const CustomMetricFn> fn) {
    if (builtin_metric_index(name)) {
        return invalid_config("cannot override built-in metric: `" + name + "`");
    }
    std::shared_ptr<const CustomMetricFn> replaced;  // released after the lock
    {
        Registry& r = CUSTOM_METRICS();
        std::unique_lock lock(r.mu);
        auto& slot = r.entries[std::move(name)];
        replaced = std::exchange(slot, std::move(fn));
    }
    return ok_status();
}

bool unregister_custom_metric(std::string_view name) {
    std::shared_ptr<const CustomMetricFn> removed;
    Registry& r = CUSTOM_METRICS();
    std::unique_lock lock(r.mu);
    auto it = r.entries.find(std::string(name));
    if (it == r.entries.end()) return false;
    removed = std::move(it->second);
    r.entries.erase(it);
    lock.unlock();
    return true;
}

std::vector<std::string> list_custom_metrics() {
    Registry& r = CUSTOM_METRICS();
    std::shared_lock lock(r.mu);
    std::vector<std::string> names;
    names.reserve(r.entries.size());
    for (const auto& [name, fn] : r.entries) names.push_back(name);
    return names;
}

}  // namespace vorlith::metrics
