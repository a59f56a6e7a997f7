#include "vorlith/record/record.hpp"

#include <algorithm>

#include "vorlith/record/pairs.hpp"

namespace vorlith::record {

void FieldMap::insert_or_assign(std::string name, FieldValue value) {
    for (auto& e : entries_) {
        if (e.first == name) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(name), std::move(value));
}

bool FieldMap::erase(std::string_view name) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == name) {
            if (it + 1 != entries_.end()) *it = std::move(entries_.back());
            entries_.pop_back();
            return true;
        }
    }
    return false;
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
    return "non_match";
}

bool match_class_from_str(std::string_view s, MatchClass& out) noexcept {
    if (s == "match") out = MatchClass::Match;
    else if (s == "non_match") out = MatchClass::NonMatch;
    else if (s == "possible") out = MatchClass::Possible;
    else return false;
    return true;
}

}  // namespace vorlith::record
