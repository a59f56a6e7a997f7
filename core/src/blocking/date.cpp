/*
 * Blocks records on a prefix of a date text. Each record's Text or Date value in the field is cut
 * at its hyphens according to the resolution, and records with equal keys are paired or grouped by
 * the shared key-group helpers. Records lacking the field, or holding another kind of value, get
 * no key.
 */
#include "vorlith/blocking/date.hpp"

#include <vector>

#include "blocking/detail/key_groups.hpp"

namespace vorlith::blocking {
namespace {

// Keys are views into the records, so the batch must outlive them.
std::vector<std::optional<std::string_view>> date_keys(const RecordBatch& batch,
                                                       const std::string& field,
                                                       DateResolution resolution) {
    std::vector<std::optional<std::string_view>> keys(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const record::FieldValue* v = batch[i].get(field);
        if (v == nullptr) continue;
        if (const std::string* s = v->text_or_date_if()) keys[i] = date_key(*s, resolution);
    }
    return keys;
}

}  // namespace

// Exact, case-sensitive match: "Year" yields nothing.
std::optional<DateResolution> date_resolution_from_name(std::string_view name) noexcept {
    if (name == "year") return DateResolution::Year;
    if (name == "month") return DateResolution::Month;
    if (name == "day") return DateResolution::Day;
    return std::nullopt;
}

std::string unknown_date_resolution_message(std::string_view name) {
    return "unknown date resolution: " + std::string(name) + ". Expected: year, month, day";
}

// Cuts by hyphen position without parsing. "2021-03-15" gives "2021" for Year and "2021-03" for
// Month. Text with no hyphen is returned whole for both, since substr(0, npos) keeps it all.
// "2021-03" at Month finds no second hyphen and is also kept whole.
std::string_view date_key(std::string_view text, DateResolution resolution) noexcept {
    // Day compares the full text, so "2021-03-15" and "2021-3-15" fall in different blocks.
    if (resolution == DateResolution::Day) return text;
    const std::size_t first = text.find('-');
    if (resolution == DateResolution::Year || first == std::string_view::npos)
        return text.substr(0, first);
    return text.substr(0, text.find('-', first + 1));
}

Pairs DateBlocking::block_dedup(const RecordBatch& batch) const {
    // The plain variants compute the grouping and keep only its pairs.
    return block_dedup_grouped(batch).pairs;
}

GroupedPairs DateBlocking::block_dedup_grouped(const RecordBatch& batch) const {
    const auto keys = date_keys(batch, field_, resolution_);
    return detail::key_pairs_dedup(keys);
}

Pairs DateBlocking::block_link(const RecordBatch& left, const RecordBatch& right) const {
    return block_link_grouped(left, right).pairs;
}

GroupedPairs DateBlocking::block_link_grouped(const RecordBatch& left,
                                              const RecordBatch& right) const {
    const auto l = date_keys(left, field_, resolution_);
    const auto r = date_keys(right, field_, resolution_);
    return detail::key_pairs_link(l, r);
}

std::optional<KeyGroups> DateBlocking::key_groups(const RecordBatch& batch) const {
    return detail::key_groups_of(date_keys(batch, field_, resolution_));
}

}  // namespace vorlith::blocking
