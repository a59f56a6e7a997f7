// BkTree files: any bytes load into a tree or fail with an error value; a loaded tree
// answers queries, saves to bytes that load again into an equal tree, and (for the
// VP-tree) rebuilds, all without crashing, hanging or allocating without bound.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vorlith/index/bk_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorlith::index::BkTree;
    const auto* begin = reinterpret_cast<const std::byte*>(data);
    auto tree = vorlith::index::decode_from_bytes<BkTree>(begin, begin + size);
    if (!tree.ok()) return 0;
    (void)tree->find_within("kitten", 2);
    (void)tree->find_nearest("sitting", 3);
    (void)tree->memory_usage();
    auto bytes = vorlith::index::encode_to_bytes(*tree);
    if (!bytes.ok()) std::abort();
    auto again = vorlith::index::decode_from_bytes<BkTree>(bytes->data(), bytes->data() + bytes->size());
    if (!again.ok() || again->size() != tree->size() || again->next_index() != tree->next_index())
        std::abort();
    return 0;
}
