// Stored metrics: any bytes decode to a metric or fail with an error value; a decoded
// metric encodes back to the bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vorlith/metrics/catalogue.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* begin = reinterpret_cast<const std::byte*>(data);
    const std::byte* p = begin;
    auto metric = vorlith::metrics::read_metric(p, begin + size);
    if (!metric.ok()) return 0;
    std::vector<std::byte> out;
    if (!vorlith::metrics::write_metric(*metric, out).ok()) std::abort();
    if (out.size() != static_cast<std::size_t>(p - begin)) std::abort();
    for (std::size_t i = 0; i < out.size(); ++i)
        if (out[i] != begin[i]) std::abort();
    (void)metric->similarity("Robert", "Rupert");
    return 0;
}
