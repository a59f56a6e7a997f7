#include "vorlith/compare/pairs.hpp"

#include <tsl/robin_map.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <string_view>

#include "vorlith/error.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::compare {

namespace {

using record::FieldValue;
using record::RecordBatch;

const FieldValue kMissing{};

constexpr std::uint32_t kNoId = std::numeric_limits<std::uint32_t>::max();

// Ids of the Text and Date values of one field, shared by both batches of a run: two
// values have one id exactly when they are of the same alternative and byte-equal.
// Views of the values are kept, so the values must outlive it.
class ValueIds {
  public:
    std::uint32_t id(const FieldValue& v) {
        if (const std::string* t = v.text_if()) return get(text_, *t);
        if (const std::string* d = v.date_if()) return get(date_, *d);
        return kNoId;
    }

  private:
    using Map = tsl::robin_map<std::string_view, std::uint32_t>;
    std::uint32_t get(Map& map, std::string_view s) {
        if (next_ == kNoId) {  // ids run out: the rest go without
            const auto it = map.find(s);
            return it == map.end() ? kNoId : it->second;
        }
        const auto [it, fresh] = map.try_emplace(s, next_);
        if (fresh) ++next_;
        return it->second;
    }
    Map text_, date_;
    std::uint32_t next_ = 0;
};

// Where each comparator reads its value in one batch: either a projection made up front
// (many pairs per record) or a lookup by name for every pair. The projection copies the
// comparators' fields of every record into one row of the record, rows side by side, so
// that a pair touches one or two cache lines per record instead of chasing each record's
// own field list; rows are prefetched a few pairs ahead.
class FieldReader {
  public:
    FieldReader(const RecordBatch& batch, std::span<const FieldComparator* const> comparators,
                bool project)
        : batch_(batch), comparators_(comparators) {
        if (!project) return;
        // One column per distinct field name; comparators on one field share it.
        column_of_.resize(comparators.size());
        std::vector<std::string_view> names;
        for (std::size_t c = 0; c < comparators.size(); ++c) {
            const std::string_view name = comparators[c]->field_name();
            std::size_t k = 0;
            while (k < names.size() && names[k] != name) ++k;
            if (k == names.size()) names.push_back(name);
            column_of_[c] = k;
        }
        width_ = names.size();
        rows_.resize(batch.size() * width_);
        parallel::run_ranges(batch.size(), [&](std::size_t b, std::size_t e) {
            for (std::size_t r = b; r < e; ++r) {
                const record::Record& rec = batch.records[r];
                for (std::size_t k = 0; k < width_; ++k) {
                    if (const FieldValue* v = rec.get(names[k])) rows_[r * width_ + k] = *v;
                }
            }
        });
    }

    const FieldValue& value(std::size_t comparator, std::uint64_t position) const noexcept {
        if (width_ != 0) return rows_[position * width_ + column_of_[comparator]];
        const FieldValue* v = batch_.records[position].get(comparators_[comparator]->field_name());
        return v != nullptr ? *v : kMissing;
    }

    // Columns, each the field of one or more comparators (projected readers only).
    std::size_t columns() const noexcept { return width_; }
    std::size_t column_of(std::size_t comparator) const noexcept { return column_of_[comparator]; }

    // Gives column k's values their ids (projected readers only); the table of ids is
    // made first, by prepare_ids, before columns are interned in parallel.
    void prepare_ids() { ids_.assign(rows_.size(), kNoId); }
    void intern(std::size_t k, ValueIds& ids) {
        for (std::size_t r = 0; r < batch_.size(); ++r)
            ids_[r * width_ + k] = ids.id(rows_[r * width_ + k]);
    }
    // The id of the value comparator reads at position; kNoId when it has none.
    std::uint32_t id(std::size_t comparator, std::uint64_t position) const noexcept {
        return ids_.empty() ? kNoId : ids_[position * width_ + column_of_[comparator]];
    }

    void prefetch(std::uint64_t position) const noexcept {
        if (width_ == 0) return;
        const char* row = reinterpret_cast<const char*>(&rows_[position * width_]);
        __builtin_prefetch(row);
        if (width_ * sizeof(FieldValue) > 64) __builtin_prefetch(row + 64);
    }

  private:
    const RecordBatch& batch_;
    std::span<const FieldComparator* const> comparators_;
    std::vector<std::size_t> column_of_;
    std::size_t width_ = 0;
    std::vector<FieldValue> rows_;  // record r, column k at r * width_ + k; Null when absent
    std::vector<std::uint32_t> ids_;  // beside rows_, when interned
};

// Scores of pure comparators by the ids of their two values, in a table per thread kept
// across the chunks of one run (each comparer is a generation of its own, so a table is
// cleared when its thread serves another run). A comparator whose value pairs seldom
// repeat (fewer than a quarter of its first lookups found) stops using it on that
// thread. Only speed depends on the table: a score found is the score computed.
class ScoreMemo {
  public:
    static constexpr std::size_t kColumns = 64;  // comparators beyond go without
    static constexpr std::uint32_t kMaxId = (std::uint32_t{1} << 28) - 1;

    static ScoreMemo& of_thread(std::uint64_t generation) {
        thread_local std::unique_ptr<ScoreMemo> memo;
        if (!memo) memo = std::make_unique<ScoreMemo>();
        if (memo->generation_ != generation) memo->reset(generation);
        return *memo;
    }

    bool on(std::size_t comparator) const noexcept {
        return comparator < kColumns && !off_[comparator];
    }

    // a, b <= kMaxId.
    template <class F>
    double score(std::size_t comparator, std::uint32_t a, std::uint32_t b, F&& compute) {
        const std::uint64_t key = static_cast<std::uint64_t>(comparator) << 56 |
                                  static_cast<std::uint64_t>(a) << 28 | b;
        const std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - kBits));
        Stats& st = stats_[comparator];
        ++st.lookups;
        if (keys_[slot] == key) {
            ++st.hits;
            return scores_[slot];
        }
        const double s = compute();
        keys_[slot] = key;
        scores_[slot] = s;
        if (st.lookups == kTrial && st.hits * 4 < kTrial) off_[comparator] = true;
        return s;
    }

  private:
    static constexpr unsigned kBits = 15;
    static constexpr std::uint64_t kTrial = 4096;
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no key has every bit set
    struct Stats {
        std::uint64_t lookups = 0;
        std::uint64_t hits = 0;
    };

    void reset(std::uint64_t generation) {
        generation_ = generation;
        keys_.assign(std::size_t{1} << kBits, kEmpty);
        scores_.resize(std::size_t{1} << kBits);
        stats_.fill({});
        off_.fill(false);
    }

    std::uint64_t generation_ = 0;
    std::vector<std::uint64_t> keys_;
    std::vector<double> scores_;
    std::array<Stats, kColumns> stats_{};
    std::array<bool, kColumns> off_{};
};

std::atomic<std::uint64_t> next_generation{1};
// Runs of fewer pairs score every pair.
constexpr std::size_t kMemoPairs = std::size_t{1} << 16;

// How many pairs ahead the rows of a pair's records are prefetched.
constexpr std::size_t kPrefetchDistance = 8;

}  // namespace

struct PairComparer::Readers {
    Readers(const RecordBatch& left_batch, const RecordBatch& right_batch,
            std::span<const FieldComparator* const> comparators, bool project_left,
            bool project_right)
        : left(left_batch, comparators, project_left),
          right_own(right_batch, comparators, project_right && &left_batch != &right_batch) {
        for (const FieldComparator* c : comparators) kinds.push_back(c->score_kind());
        const bool same = &left_batch == &right_batch;
        if (!project_left || !(same || project_right)) return;
        // Ids for the fields of comparators that allow them, both sides in one space.
        std::vector<bool> wanted(left.columns(), false);
        bool any = false;
        for (std::size_t c = 0; c < comparators.size(); ++c)
            if (comparators[c]->score_kind() != ScoreKind::Opaque) {
                wanted[left.column_of(c)] = true;
                any = true;
            }
        if (!any) return;
        left.prepare_ids();
        if (!same) right_own.prepare_ids();
        parallel::for_each_index(wanted.size(), [&](std::size_t k) {
            if (!wanted[k]) return;
            ValueIds ids;
            left.intern(k, ids);
            if (!same) right_own.intern(k, ids);
        });
    }
    FieldReader left;
    FieldReader right_own;  // unused when both sides are one batch
    std::vector<ScoreKind> kinds;  // of each comparator
};

PairComparer::PairComparer(const RecordBatch& left, const RecordBatch& right,
                           std::size_t total_pairs,
                           std::span<const FieldComparator* const> comparators,
                           const classify::Classifier* early, std::optional<double> floor)
    : left_(left),
      right_(right),
      comparators_(comparators),
      early_(early),
      generation_(next_generation.fetch_add(1, std::memory_order_relaxed)),
      memoize_(total_pairs >= kMemoPairs),
      floor_(floor) {
    // Projecting costs one lookup per record and field; per-pair lookups cost one per pair.
    const bool any = !comparators.empty() && total_pairs != 0;
    const bool same = &left == &right;
    const bool project_left = any && total_pairs * (same ? 2 : 1) >= left.size();
    const bool project_right = any && !same && total_pairs >= right.size();
    readers_ = std::make_unique<Readers>(left, right, comparators, project_left, project_right);
}

PairComparer::~PairComparer() = default;

ComparisonMatrix PairComparer::compare(std::span<const record::CandidatePair> pairs) const {
    ComparisonMatrix out;
    compare_into(pairs, out);
    return out;
}

// Scores rows b..e of pairs into rows (row i at rows + i * width), on the calling thread.
void PairComparer::score_rows(std::span<const record::CandidatePair> pairs, std::size_t b,
                              std::size_t e, double* rows) const {
    const FieldReader& left_reader = readers_->left;
    const FieldReader& right_reader = &left_ == &right_ ? readers_->left : readers_->right_own;
    const auto& comparators = comparators_;
    const auto& kinds = readers_->kinds;
    const std::size_t width = comparators.size();
    const auto n = static_cast<std::uint64_t>(width);
    const auto score = [this, &comparators](std::size_t c, const FieldValue& lv,
                                            const FieldValue& rv) {
        return floor_ ? comparators[c]->compare_from(lv, rv, *floor_)
                      : comparators[c]->compare(lv, rv);
    };
    // A run too small to repay clearing a table goes without one.
    ScoreMemo* memo = memoize_ ? &ScoreMemo::of_thread(generation_) : nullptr;
    for (std::size_t i = b; i < e; ++i) {
        if (i + kPrefetchDistance < e) {
            left_reader.prefetch(pairs[i + kPrefetchDistance].left);
            right_reader.prefetch(pairs[i + kPrefetchDistance].right);
        }
        double* row = rows + i * width;
        const auto& pair = pairs[i];
        for (std::size_t c = 0; c < width; ++c) {
            const FieldValue& lv = left_reader.value(c, pair.left);
            const FieldValue& rv = right_reader.value(c, pair.right);
            const std::uint32_t ia = left_reader.id(c, pair.left);
            const std::uint32_t ib = right_reader.id(c, pair.right);
            if (ia == kNoId || ib == kNoId || kinds[c] == ScoreKind::Opaque) {
                row[c] = score(c, lv, rv);
            } else if (kinds[c] == ScoreKind::Equality) {
                row[c] = ia == ib ? 1.0 : 0.0;
            } else if (memo != nullptr && ia <= ScoreMemo::kMaxId && ib <= ScoreMemo::kMaxId &&
                       memo->on(c)) {
                row[c] = memo->score(c, ia, ib, [&] { return score(c, lv, rv); });
            } else {
                row[c] = score(c, lv, rv);
            }
            if (early_ != nullptr && early_->can_reject_early({row, width}, n)) break;
        }
    }
}

// Zeroed rows for pairs, after checking their positions; false when there is nothing
// to score.
bool PairComparer::start(std::span<const record::CandidatePair> pairs,
                         ComparisonMatrix& out) const {
    out.width = comparators_.size();
    out.count = pairs.size();
    out.scores.clear();
    if (out.width == 0 || pairs.empty()) return false;
    for (const auto& p : pairs)
        VORLITH_CHECK(p.left < left_.size() && p.right < right_.size(),
                      "candidate pair position outside its batch");
    out.scores.assign(pairs.size() * out.width, 0.0);
    return true;
}

void PairComparer::compare_into(std::span<const record::CandidatePair> pairs,
                                ComparisonMatrix& out) const {
    if (!start(pairs, out)) return;
    parallel::run_ranges(pairs.size(), [&](std::size_t b, std::size_t e) {
        score_rows(pairs, b, e, out.scores.data());
    });
}

void PairComparer::compare_here(std::span<const record::CandidatePair> pairs,
                                ComparisonMatrix& out) const {
    if (start(pairs, out)) score_rows(pairs, 0, pairs.size(), out.scores.data());
}

ComparisonMatrix compare_pairs(const RecordBatch& left, const RecordBatch& right,
                               std::span<const record::CandidatePair> pairs,
                               std::span<const FieldComparator* const> comparators,
                               const classify::Classifier* early) {
    return PairComparer(left, right, pairs.size(), comparators, early).compare(pairs);
}

std::vector<record::ComparisonVector> comparison_vectors(
    const ComparisonMatrix& matrix, std::span<const record::CandidatePair> pairs) {
    std::vector<record::ComparisonVector> out(matrix.rows());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto row = matrix.row(i);
        out[i].scores.assign(row.begin(), row.end());
        out[i].left = pairs[i].left;
        out[i].right = pairs[i].right;
    }
    return out;
}

}  // namespace vorlith::compare
