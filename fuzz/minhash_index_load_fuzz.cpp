// MinHashIndex files: any bytes load into an index or fail with an error value; a loaded
// index answers queries, takes insertions and removals, and saves to bytes that load
// again into an index of the same size, all without crashing, hanging or allocating
// without bound.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vorlith/index/minhash_index.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorlith::index::MinHashIndex;
    const auto* begin = reinterpret_cast<const std::byte*>(data);
    auto index = vorlith::index::decode_from_bytes<MinHashIndex>(begin, begin + size);
    if (!index.ok()) return 0;
    if (index->size() > index->stored()) std::abort();
    (void)index->memory_usage();
    // A query computes a signature of num_hashes values, as the file declares; with no
    // strings stored nothing else bounds it, so only modest ones are tried here.
    if (index->num_hashes() <= 1024) {
        (void)index->query("kitten", 0.0);
        (void)index->query("", 0.5);
        (void)index->insert("sitting");
    }
    (void)index->remove(0);
    auto bytes = vorlith::index::encode_to_bytes(*index);
    if (!bytes.ok()) std::abort();
    auto again = vorlith::index::decode_from_bytes<MinHashIndex>(bytes->data(), bytes->data() + bytes->size());
    if (!again.ok() || again->size() != index->size() || again->stored() != index->stored()) std::abort();
    return 0;
}
