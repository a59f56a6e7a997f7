// The values that flow between the record-linkage stages: candidate pairs from
// blocking, comparison vectors from the comparators, classified pairs from the
// classifier, and the three match classes. A pair holds two positions (into one batch
// for deduplication; left and right batch for linkage), never record data, so millions
// of pairs cost 16 bytes each. Plain value types.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlith::record {

struct CandidatePair {
    std::uint64_t left = 0;
    std::uint64_t right = 0;

    friend bool operator==(const CandidatePair&, const CandidatePair&) = default;
    friend auto operator<=>(const CandidatePair&, const CandidatePair&) = default;
};

struct ComparisonVector {
    // One score per comparator, in the comparators' run order; a comparator skipped by
    // early rejection leaves 0.0 in its slot.
    std::vector<double> scores;
    std::uint64_t left = 0;
    std::uint64_t right = 0;
};

enum class MatchClass : std::uint8_t {
    Match = 0,
    NonMatch = 1,
    Possible = 2,
};

// "match", "non_match" or "possible".
std::string match_class_str(MatchClass c);

// The class a host string names, exactly one of the three strings above.
bool match_class_from_str(std::string_view s, MatchClass& out) noexcept;

struct ClassifiedPair {
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    double score = 0.0;  // the classifier's aggregate score
    MatchClass match_class = MatchClass::NonMatch;
    std::vector<double> scores;  // copy of the comparison vector's scores
};

}  // namespace vorlith::record
