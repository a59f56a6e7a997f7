#include "vorlith/index/ngram_index.hpp"

#include <algorithm>

#include "vorlith/parallel/stop.hpp"

namespace vorlith::index {

std::vector<std::string_view> char_ngrams(std::string_view s, std::uint64_t n) {
    std::vector<std::string_view> out;
    if (n == 0) return out;
    // Byte offsets of the code points (a window of n code points is a run of bytes).
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() < n) return out;
    starts.push_back(s.size());
    out.reserve(starts.size() - n);
    for (std::size_t k = 0; k + n < starts.size(); ++k)
        out.push_back(s.substr(starts[k], starts[k + n] - starts[k]));
    return out;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> count_shared(
    const Postings& postings, std::span<const std::string_view> grams, std::uint64_t min_shared,
    std::uint64_t strings, const Ledger* ledger, std::uint64_t keep) {
    // One dense counter per thread, reset through the entries a query touched.
    thread_local std::vector<std::uint64_t> counts;
    thread_local std::vector<std::uint64_t> touched;
    if (counts.size() < strings) counts.resize(strings, 0);
    touched.clear();
    const bool filter = ledger != nullptr && !ledger->deleted().empty();
    for (std::string_view g : grams) {
        auto it = postings.find(g);
        if (it == postings.end()) continue;
        for (std::uint64_t i : it->second) {
            if (filter && ledger->is_deleted(i)) continue;
            if (counts[i]++ == 0) touched.push_back(i);
        }
    }
    const std::uint64_t floor = std::max<std::uint64_t>(min_shared, 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::uint64_t i : touched) {
        if (counts[i] >= floor) out.emplace_back(i, counts[i]);
        counts[i] = 0;
    }
    const auto kept = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(keep, out.size()));
    std::partial_sort(out.begin(), out.begin() + kept, out.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    out.resize(static_cast<std::size_t>(kept));
    return out;
}

NgramIndex NgramIndex::build(std::span<const std::string_view> strings, std::uint64_t n) {
    NgramIndex index;
    index.n_ = n;
    std::size_t bytes = 0;
    for (std::string_view s : strings) bytes += s.size();
    index.text_.reserve(bytes);
    index.strings_.reserve(strings.size());
    const parallel::Checkpoint checkpoint;
    for (std::string_view s : strings) {
        checkpoint.check();
        index.insert_new(s);
    }
    return index;
}

void NgramIndex::post(std::string_view value, std::uint64_t index) {
    for (std::string_view g : char_ngrams(value, n_)) {
        auto it = postings_.find(g);
        if (it == postings_.end()) it = postings_.emplace(std::string(g), std::vector<std::uint64_t>{}).first;
        it->second.push_back(index);
    }
}

std::uint64_t NgramIndex::insert_new(std::string_view value) {
    const std::uint64_t index = ledger_.take_next();
    strings_.push_back(text_.add(value));
    post(value, index);
    return index;
}

std::vector<NgramMatch> NgramIndex::search(std::string_view query, std::uint64_t threshold) const {
    return matches(query, threshold, UINT64_MAX);
}

std::vector<NgramMatch> NgramIndex::search_top_k(std::string_view query, std::uint64_t k) const {
    if (k == 0) return {};
    return matches(query, 1, k);
}

std::vector<NgramMatch> NgramIndex::matches(std::string_view query, std::uint64_t threshold,
                                            std::uint64_t keep) const {
    const auto grams = char_ngrams(query, n_);
    std::vector<NgramMatch> out;
    for (const auto& [i, c] : count_shared(postings_, grams, threshold, strings_.size(), &ledger_, keep))
        out.push_back(NgramMatch{std::string(string_at(i)), i, c});
    return out;
}

std::uint64_t NgramIndex::memory_usage() const {
    std::uint64_t total = 160 + ledger_.deleted_memory();
    for (const TextSpan& s : strings_) total += 24 + s.size;
    for (const auto& [g, list] : postings_) total += 48 + g.capacity() + 8 * list.capacity();
    return total;
}

Status NgramIndex::encode(Encoder& e) const {
    e.u64(postings_.size());
    for (const auto& [g, list] : postings_) {
        e.str(g);
        e.u64(list.size());
        for (std::uint64_t i : list) e.u64(i);
    }
    e.u64(strings_.size());
    for (const TextSpan& s : strings_) e.str(text_.view(s));
    e.u64(n_);
    ledger_.encode_deleted(e);
    return ok_status();
}

Result<NgramIndex> NgramIndex::decode(io::ByteReader& r) {
    NgramIndex index;
    // An entry is an n-gram (length prefix) and a list (count) at least.
    auto entries = read_count(r, 16);
    if (!entries) return std::move(entries).error();
    index.postings_.reserve(static_cast<std::size_t>(*entries));
    for (std::uint64_t k = 0; k < *entries; ++k) {
        auto gram = read_str_view(r);
        if (!gram) return std::move(gram).error();
        auto count = read_count(r, 8);
        if (!count) return std::move(count).error();
        std::vector<std::uint64_t> list(static_cast<std::size_t>(*count));
        for (auto& i : list) i = *r.u64();  // the count was checked against the bytes left
        auto [it, fresh] = index.postings_.emplace(std::string(*gram), std::move(list));
        if (!fresh) return io::ByteReader::failure("n-gram `" + it->first + "` listed twice");
    }
    auto strings = read_count(r, 8);
    if (!strings) return std::move(strings).error();
    index.strings_.reserve(static_cast<std::size_t>(*strings));
    for (std::uint64_t k = 0; k < *strings; ++k) {
        auto s = read_str_view(r);
        if (!s) return std::move(s).error();
        index.strings_.push_back(index.text_.add(*s));
    }
    auto n = r.u64();
    if (!n) return std::move(n).error();
    index.n_ = *n;
    if (auto s = index.ledger_.decode_deleted(r); !s) return std::move(s).error();
    // Postings must point at stored strings.
    for (const auto& [g, list] : index.postings_) {
        for (std::uint64_t i : list) {
            if (i >= *strings) {
                return io::ByteReader::failure("posting of `" + g + "` points at string " +
                                               std::to_string(i) + " of " + std::to_string(*strings));
            }
        }
    }
    if (auto s = index.ledger_.restore_count(*strings); !s) return std::move(s).error();
    return index;
}

}  // namespace vorlith::index
