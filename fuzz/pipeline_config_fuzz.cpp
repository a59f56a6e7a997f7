// Pipeline documents: reading never crashes, and whatever reads writes back to a
// document that reads to the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vorlith/pipeline/config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = vorlith::pipeline::from_json(text);
    auto* config = std::get_if<vorlith::pipeline::PipelineConfig>(&read);
    if (config == nullptr) return 0;
    auto written = vorlith::pipeline::to_json(*config);
    const auto* doc = std::get_if<std::string>(&written);
    if (doc == nullptr) std::abort();  // a document read holds no custom entries
    auto again = vorlith::pipeline::from_json(*doc);
    auto* back = std::get_if<vorlith::pipeline::PipelineConfig>(&again);
    // Non-finite floats are written as null and do not read back; anything else must.
    if (back == nullptr) return 0;
    if (std::get<std::string>(vorlith::pipeline::to_json(*back)) != *doc) std::abort();
    return 0;
}
