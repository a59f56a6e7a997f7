/*
 * FieldMap keeps name and value pairs in a vector and looks names up by linear scan while there
 * are few. Once the count passes kScanLimit it adds a hash index from name to position, and it
 * drops the index when erasure brings the count back to kScanLimit or below. New names go at the
 * end, and an erase moves the last pair into the freed slot. RecordBatch takes its sorted field
 * names from the first record alone.
 */
#include "vorlith/record/record.hpp"

#include <algorithm>

#include "vorlith/record/pairs.hpp"

namespace vorlith::record {

// The copy gets an index only if the source had one, and that index is built afresh over the
// copied entries.
FieldMap::FieldMap(const FieldMap& other) : entries_(other.entries_) {
    if (other.index_) build_index();
}

FieldMap& FieldMap::operator=(const FieldMap& other) {
    if (this != &other) {
        entries_ = other.entries_;
        index_.reset();
        if (other.index_) build_index();
    }
    return *this;
}

// Valid only while index_ is set, since it is dereferenced without a check.
const FieldValue* FieldMap::find_indexed(std::string_view name) const noexcept {
    const auto it = index_->find(name);
    return it == index_->end() ? nullptr : &entries_[it->second].second;
}

void FieldMap::build_index() {
    index_ = std::make_unique<Index>();
    index_->reserve(entries_.size() * 2);
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
}

void FieldMap::insert_or_assign(std::string name, FieldValue value) {
    if (index_) {
        const auto it = index_->find(std::string_view(name));
        if (it != index_->end()) {
            entries_[it->second].second = std::move(value);
            return;
        }
        // The index entry is added while name still holds its text, before name is moved into the
        // vector.
        index_->emplace(name, entries_.size());
        entries_.emplace_back(std::move(name), std::move(value));
        return;
    }
    for (auto& e : entries_) {
        if (e.first == name) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(name), std::move(value));
    if (entries_.size() > kScanLimit) build_index();
}

bool FieldMap::erase(std::string_view name) {
    std::size_t i = 0;
    while (i < entries_.size() && entries_[i].first != name) ++i;
    if (i == entries_.size()) return false;
    if (index_) index_->erase(index_->find(name));
    if (i + 1 != entries_.size()) {
        // Example: erasing a from [a, b, c] moves c into slot 0, repoints c's index entry to 0 and
        // pops the last slot.
        entries_[i] = std::move(entries_.back());
        if (index_) (*index_->find(std::string_view(entries_[i].first))).second = i;
    }
    entries_.pop_back();
    if (index_ && entries_.size() <= kScanLimit) index_.reset();
    return true;
}

RecordBatch RecordBatch::from_records(std::vector<Record> records) {
    RecordBatch batch;
    if (!records.empty()) {
        for (const auto& [name, value] : records.front().fields) batch.field_names.push_back(name);
        std::sort(batch.field_names.begin(), batch.field_names.end());
    }
    batch.records = std::move(records);
    return batch;
}

std::string match_class_str(MatchClass c) {
    switch (c) {
        case MatchClass::Match: return "match";
        case MatchClass::NonMatch: return "non_match";
        case MatchClass::Possible: return "possible";
    }
    // Reached only for a value outside the three enumerators.
    return "non_match";
}

// On an unknown word this returns false and leaves out as it was.
bool match_class_from_str(std::string_view s, MatchClass& out) noexcept {
    if (s == "match") out = MatchClass::Match;
    else if (s == "non_match") out = MatchClass::NonMatch;
    else if (s == "possible") out = MatchClass::Possible;
    else return false;
    return true;
}

}  // namespace vorlith::record
