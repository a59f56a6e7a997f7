// Brute-force oracles for the string indexes: a plain list of (value, index) entries
// with soft deletion, scanned in full for every query.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace vorlith::testing {

template <class Distance>
struct ScanIndex {
    struct Entry {
        std::string value;
        std::uint64_t index;
    };
    std::vector<Entry> entries;
    std::set<std::uint64_t> deleted;
    std::function<Distance(const std::string&, const std::string&)> distance;  // (stored, query)

    std::uint64_t insert(std::string v) {
        const std::uint64_t i = entries.size();
        entries.push_back(Entry{std::move(v), i});
        return i;
    }
    bool remove(std::uint64_t i) { return i < entries.size() && deleted.insert(i).second; }

    // (distance, index) of every live entry, sorted.
    std::vector<std::pair<Distance, std::uint64_t>> scan(const std::string& q) const {
        std::vector<std::pair<Distance, std::uint64_t>> out;
        for (const Entry& e : entries)
            if (!deleted.contains(e.index)) out.emplace_back(distance(e.value, q), e.index);
        std::sort(out.begin(), out.end());
        return out;
    }
};

// (distance, index) pairs of index results, sorted, for comparison with a scan.
template <class Matches>
auto sorted_pairs(const Matches& ms) {
    using D = decltype(ms.front().distance);
    std::vector<std::pair<D, std::uint64_t>> out;
    for (const auto& m : ms) out.emplace_back(m.distance, m.index);
    std::sort(out.begin(), out.end());
    return out;
}

// The files of the fuzzer's seed corpus fuzz/corpus/<target>/.
inline std::vector<std::vector<std::byte>> seed_corpus(const char* target) {
    const auto dir = std::filesystem::path(VORLITH_TEST_DATA_DIR).parent_path().parent_path() /
                     "fuzz" / "corpus" / target;
    std::vector<std::vector<std::byte>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::byte> bytes(raw.size());
        std::memcpy(bytes.data(), raw.data(), raw.size());
        files.push_back(std::move(bytes));
    }
    return files;
}

}  // namespace vorlith::testing
