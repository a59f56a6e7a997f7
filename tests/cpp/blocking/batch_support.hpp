// Small record batches for blocking tests: literal ones from a list of texts, and
// random ones whose field texts come from a small alphabet (so that keys collide), with
// some records lacking the field or holding another kind of value.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "blocking/blocking_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/blocking/strategy.hpp"
#include "vorlith/record/record.hpp"

namespace vorlith::blocking::testing {

inline constexpr const char* kField = "f";

// A record per entry: the text under kField, or no field for nullopt.
inline record::RecordBatch batch_of(const std::vector<std::optional<std::string>>& texts) {
    std::vector<record::Record> records;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        record::Record r("r" + std::to_string(i));
        r.set("other", record::FieldValue::text("x"));
        if (texts[i]) r.set(kField, record::FieldValue::text(*texts[i]));
        records.push_back(std::move(r));
    }
    return record::RecordBatch::from_records(std::move(records));
}

inline record::RecordBatch batch_of_values(std::vector<record::FieldValue> values) {
    std::vector<record::Record> records;
    for (std::size_t i = 0; i < values.size(); ++i) {
        record::Record r("r" + std::to_string(i));
        r.set(kField, std::move(values[i]));
        records.push_back(std::move(r));
    }
    return record::RecordBatch::from_records(std::move(records));
}

// Texts from `alphabet` symbols (upper and lower case, some non-ASCII), 0..max_len long;
// about one record in eight has no field, one in sixteen a Date or Float value.
inline record::RecordBatch random_batch(vorlith::testing::RandomText& rt, std::size_t n,
                                        std::size_t max_len, std::size_t alphabet) {
    std::vector<record::Record> records;
    for (std::size_t i = 0; i < n; ++i) {
        record::Record r("r" + std::to_string(i));
        const std::size_t kind = rt.size(0, 15);
        if (kind == 0) {
            r.set(kField, record::FieldValue::date(rt.make(rt.size(0, max_len), alphabet, true)));
        } else if (kind == 1) {
            r.set(kField, record::FieldValue::floating(1.0));
        } else if (kind >= 2 && kind <= 3) {
            // no field
        } else {
            std::string s = rt.make(rt.size(0, max_len), alphabet, rt.size(0, 3) != 0);
            if (rt.coin() && !s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
            r.set(kField, record::FieldValue::text(std::move(s)));
        }
        records.push_back(std::move(r));
    }
    return record::RecordBatch::from_records(std::move(records));
}

inline std::vector<std::pair<std::uint64_t, std::uint64_t>> as_list(const Pairs& pairs) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& p : pairs) out.emplace_back(p.left, p.right);
    return out;
}

// The number of pairs that dedup_set and link_set have seen: random tests check that
// their batches produced pairs at all.
inline std::size_t& pairs_checked() {
    static std::size_t n = 0;
    return n;
}

// The dedup pairs as unordered pairs (smaller, larger); fails the test on a repeat or a
// self-pair.
inline reference::PairSet dedup_set(const Pairs& pairs) {
    reference::PairSet s;
    pairs_checked() += pairs.size();
    for (const auto& p : pairs) {
        EXPECT_NE(p.left, p.right);
        const auto key = std::make_pair(std::min(p.left, p.right), std::max(p.left, p.right));
        EXPECT_TRUE(s.insert(key).second) << "repeated pair " << p.left << "," << p.right;
    }
    return s;
}

// The link pairs as a set; fails the test on a repeat.
inline reference::PairSet link_set(const Pairs& pairs) {
    reference::PairSet s;
    pairs_checked() += pairs.size();
    for (const auto& p : pairs)
        EXPECT_TRUE(s.emplace(p.left, p.right).second) << "repeated pair " << p.left << "," << p.right;
    return s;
}

// True when every pair is (smaller, larger) and the list is sorted.
inline bool oriented_and_sorted(const Pairs& pairs) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].left >= pairs[i].right) return false;
        if (i > 0 && !(pairs[i - 1] < pairs[i])) return false;
    }
    return true;
}

inline bool sorted(const Pairs& pairs) {
    for (std::size_t i = 1; i < pairs.size(); ++i)
        if (!(pairs[i - 1] < pairs[i])) return false;
    return true;
}

}  // namespace vorlith::blocking::testing
