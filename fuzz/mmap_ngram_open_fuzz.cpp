// Memory-mapped n-gram index files: any bytes open into an index or fail with an error
// value; an opened index answers queries and gives every string without reading outside
// its image.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vorlith/index/mmap_ngram.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorlith::index::MmapNgramIndex;
    const auto* begin = reinterpret_cast<const std::byte*>(data);
    auto opened = MmapNgramIndex::from_image(std::vector<std::byte>(begin, begin + size));
    auto* index = std::get_if<MmapNgramIndex>(&opened);
    if (index == nullptr) return 0;
    (void)index->search("hello", 1);
    (void)index->search_top_k("world", 3);
    (void)index->memory_usage();
    for (std::uint64_t i = 0; i <= index->size(); ++i) (void)index->get_string(i);
    return 0;
}
