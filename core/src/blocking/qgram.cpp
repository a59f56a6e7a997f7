/*
 * Pairs records whose field texts share enough q-grams. GramTable interns every q-gram of each
 * record into one dictionary and stores each record's distinct gram ids with their counts;
 * build_postings inverts that into per-gram lists of records. Each probe record then walks its
 * grams' lists, and the Accumulator sums count products per candidate and emits those reaching the
 * threshold.
 */
#include "vorlith/blocking/qgram.hpp"

#include <algorithm>
#include <vector>

#include "blocking/detail/field_texts.hpp"
#include "blocking/detail/hashing.hpp"
#include "vorlith/text/utf8.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::blocking {
namespace {

// Distinct q-grams of a record with their occurrence counts.
struct Gram {
    std::uint32_t id;
    std::uint32_t count;
};

// The q-grams of every record as ids into one dictionary, collapsed to (id, count) and
// stored contiguously per record.
class GramTable {
  public:
    // Adds the q-grams of all texts of one batch; returns the offset of the batch's first
    // record in the table.
    std::size_t add_batch(const detail::FieldTexts& texts, std::uint64_t q) {
        // offsets_ starts as {0}, so base is the number of records already added; link relies on
        // this to place the two batches one after the other.
        const std::size_t base = offsets_.size() - 1;
        std::vector<std::uint32_t> ids;
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            ids.clear();
            if (texts.text[i]) grams_of(*texts.text[i], q, starts, ids);
            // Sorting and then collapsing runs turns repeated grams into one (id, count) entry; a
            // record with no text gets an empty range.
            std::sort(ids.begin(), ids.end());
            for (std::size_t k = 0; k < ids.size();) {
                std::size_t e = k;
                while (e < ids.size() && ids[e] == ids[k]) ++e;
                grams_.push_back({ids[k], static_cast<std::uint32_t>(e - k)});
                k = e;
            }
            offsets_.push_back(grams_.size());
        }
        return base;
    }

    std::size_t dictionary_size() const noexcept { return dictionary_.size(); }
    const Gram* begin(std::size_t record) const noexcept { return grams_.data() + offsets_[record]; }
    const Gram* end(std::size_t record) const noexcept { return grams_.data() + offsets_[record + 1]; }

  private:
    void grams_of(std::string_view s, std::uint64_t q, std::vector<std::size_t>& starts,
                  std::vector<std::uint32_t>& ids) {
        starts.clear();
        for (std::size_t b = 0; b < s.size(); ++b)
            if ((static_cast<unsigned char>(s[b]) & 0xC0) != 0x80) starts.push_back(b);
        const std::size_t n = starts.size();
        starts.push_back(s.size());
        // A text shorter than q characters becomes a single gram of the whole text; with q = 2,
        // "abc" gives "ab" and "bc", while "a" gives "a".
        if (n < q) {
            ids.push_back(intern(s));
            return;
        }
        for (std::size_t i = 0; i + q <= n; ++i)
            ids.push_back(intern(s.substr(starts[i], starts[i + q] - starts[i])));
    }

    std::uint32_t intern(std::string_view g) {
        // A known gram keeps its first id, so ids are dense from 0 in order of first appearance.
        auto [it, fresh] = dictionary_.try_emplace(g, static_cast<std::uint32_t>(dictionary_.size()));
        return it->second;
    }

    detail::TextMap<std::uint32_t> dictionary_;
    std::vector<Gram> grams_;
    std::vector<std::size_t> offsets_{0};
};

// Per q-gram id: the records (in ascending position) holding it, with their counts.
struct Posting {
    std::uint32_t record;
    std::uint32_t count;
};

struct Postings {
    std::vector<std::size_t> offsets;
    std::vector<Posting> entries;
};

Postings build_postings(const GramTable& table, std::size_t first, std::size_t n) {
    Postings p;
    p.offsets.assign(table.dictionary_size() + 1, 0);
    for (std::size_t r = 0; r < n; ++r)
        for (const Gram* g = table.begin(first + r); g != table.end(first + r); ++g) ++p.offsets[g->id + 1];
    for (std::size_t k = 1; k < p.offsets.size(); ++k) p.offsets[k] += p.offsets[k - 1];
    p.entries.resize(p.offsets.back());
    std::vector<std::size_t> fill(p.offsets.begin(), p.offsets.end() - 1);
    for (std::size_t r = 0; r < n; ++r)
        for (const Gram* g = table.begin(first + r); g != table.end(first + r); ++g)
            p.entries[fill[g->id]++] = {static_cast<std::uint32_t>(r), g->count};
    return p;
}

// Shared-occurrence counts of one probe record against the indexed records, kept in a
// dense array with a list of the touched entries.
class Accumulator {
  public:
    explicit Accumulator(std::size_t n) : count_(n, 0) {}

    void add(std::uint32_t record, std::uint64_t c) {
        // Added counts are products of positive gram counts, so zero means untouched and marks the
        // first visit.
        if (count_[record] == 0) touched_.push_back(record);
        count_[record] += c;
    }

    // Emits (probe, r) for every touched r reaching the threshold, r ascending; resets.
    void flush(std::uint64_t probe, std::uint64_t threshold, Pairs& out) {
        std::sort(touched_.begin(), touched_.end());
        for (std::uint32_t r : touched_) {
            if (count_[r] >= threshold) out.push_back({probe, r});
            count_[r] = 0;
        }
        touched_.clear();
    }

  private:
    std::vector<std::uint64_t> count_;
    std::vector<std::uint32_t> touched_;
};

}  // namespace

Pairs QgramBlocking::block_dedup(const RecordBatch& batch) const {
    const auto texts = detail::field_texts(batch, field_, true);
    GramTable table;
    table.add_batch(texts, q_);
    const Postings post = build_postings(table, 0, batch.size());
    Accumulator acc(batch.size());
    Pairs out;
    const parallel::Checkpoint stop;
    for (std::size_t a = 0; a < batch.size(); ++a) {
        stop.check();
        for (const Gram* g = table.begin(a); g != table.end(a); ++g) {
            const Posting* lo = post.entries.data() + post.offsets[g->id];
            const Posting* hi = post.entries.data() + post.offsets[g->id + 1];
            // Keeping only records after a avoids self-pairs and emits each pair once as (a, b)
            // with a < b.
            lo = std::upper_bound(lo, hi, a, [](std::size_t v, const Posting& p) { return v < p.record; });
            // The score is the sum, over shared grams, of the product of their counts: with q = 2,
            // "aaa" holds "aa" twice and "aa" holds it once, so the pair scores 2.
            for (; lo != hi; ++lo) acc.add(lo->record, std::uint64_t{g->count} * lo->count);
        }
        acc.flush(a, threshold_, out);
    }
    return out;
}

Pairs QgramBlocking::block_link(const RecordBatch& left, const RecordBatch& right) const {
    const auto l = detail::field_texts(left, field_, true);
    const auto r = detail::field_texts(right, field_, true);
    GramTable table;
    // Right is added first so its records sit at table positions 0 onward; postings are built over
    // the right records only, so a gram seen only on the left has an empty list.
    const std::size_t right_base = table.add_batch(r, q_);
    const std::size_t left_base = table.add_batch(l, q_);
    const Postings post = build_postings(table, right_base, right.size());
    Accumulator acc(right.size());
    Pairs out;
    const parallel::Checkpoint stop;
    for (std::size_t a = 0; a < left.size(); ++a) {
        stop.check();
        for (const Gram* g = table.begin(left_base + a); g != table.end(left_base + a); ++g) {
            for (std::size_t k = post.offsets[g->id]; k < post.offsets[g->id + 1]; ++k)
                acc.add(post.entries[k].record, std::uint64_t{g->count} * post.entries[k].count);
        }
        acc.flush(a, threshold_, out);
    }
    return out;
}

}  // namespace vorlith::blocking
