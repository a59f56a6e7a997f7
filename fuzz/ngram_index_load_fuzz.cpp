// NgramIndex files: any bytes load into an index or fail with an error value; a loaded
// index answers queries and saves to bytes that load again, without crashing, hanging or
// allocating without bound.
#include <cstdint>
#include <cstdlib>

#include "vorlith/index/ngram_index.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorlith::index::NgramIndex;
    const auto* begin = reinterpret_cast<const std::byte*>(data);
    auto index = vorlith::index::decode_from_bytes<NgramIndex>(begin, begin + size);
    if (!index.ok()) return 0;
    (void)index->search("hello", 1);
    (void)index->search_top_k("world", 3);
    (void)index->memory_usage();
    auto bytes = vorlith::index::encode_to_bytes(*index);
    if (!bytes.ok()) std::abort();
    auto again = vorlith::index::decode_from_bytes<NgramIndex>(bytes->data(), bytes->data() + bytes->size());
    if (!again.ok() || again->size() != index->size()) std::abort();
    (void)index->insert_new("help");
    return 0;
}
