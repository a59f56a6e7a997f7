// Record and RecordBatch: the data the record-linkage stages work on. A record is an
// identifier plus named field values; a batch is an ordered list of records, and every
// other stage refers to a record by its 0-based position in the batch (never by copying
// it), so a batch of millions of records is shared read-only by all workers.
//
// Field names compare exactly (byte-wise, case-sensitive). A record's fields live in a
// FieldMap: a dense list of (name, value) entries, unique by name, in no defined order.
// Records usually carry a handful of fields, and then a lookup scans the entries,
// comparing lengths before bytes: cheaper than hashing the name and smaller than a
// table (one entry per field, no buckets), which matters at millions of records. A
// record with more than kScanLimit fields also keeps a hash index from name to entry,
// so lookups stay O(1) on wide records. Stages that read a field of every record look
// it up once per record (see compare/pairs.hpp) rather than per pair.
//
// Thread-safety: const access from any number of threads; mutation needs exclusivity.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorlith/record/field_value.hpp"

namespace vorlith::record {

class FieldMap {
  public:
    using Entry = std::pair<std::string, FieldValue>;
    // Up to this many fields a lookup scans; beyond, a hash index answers.
    static constexpr std::size_t kScanLimit = 16;

    FieldMap() = default;
    FieldMap(const FieldMap& other);
    FieldMap& operator=(const FieldMap& other);
    FieldMap(FieldMap&&) noexcept = default;
    FieldMap& operator=(FieldMap&&) noexcept = default;
    ~FieldMap() = default;

    // The value under name, or nullptr.
    const FieldValue* find(std::string_view name) const noexcept {
        if (index_) return find_indexed(name);
        for (const auto& e : entries_)
            if (e.first.size() == name.size() && std::string_view(e.first) == name)
                return &e.second;
        return nullptr;
    }
    // Stores value under name, replacing an earlier value.
    void insert_or_assign(std::string name, FieldValue value);
    // Removes the entry under name; true when there was one.
    bool erase(std::string_view name);

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    void reserve(std::size_t n) { entries_.reserve(n); }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }

  private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    using Index = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;

    const FieldValue* find_indexed(std::string_view name) const noexcept;
    void build_index();

    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_;  // name -> entry position; only beyond kScanLimit
};

struct Record {
    std::string id;  // the caller's identifier; never interpreted, not unique
    FieldMap fields;

    Record() = default;
    explicit Record(std::string record_id) : id(std::move(record_id)) {}

    // The value stored under name, or nullptr when absent.
    const FieldValue* get(std::string_view name) const noexcept { return fields.find(name); }

    // The string of a Text value under name; nothing when the field is absent or holds
    // any other alternative (a Date is not text here).
    std::optional<std::string_view> get_text(std::string_view name) const noexcept {
        const FieldValue* v = fields.find(name);
        if (v == nullptr) return std::nullopt;
        const std::string* t = v->text_if();
        if (t == nullptr) return std::nullopt;
        return std::string_view(*t);
    }

    void set(std::string name, FieldValue value) {
        fields.insert_or_assign(std::move(name), std::move(value));
    }
};

struct RecordBatch {
    // The field names of the first record, ascending by bytes; empty for an empty batch.
    // Later records may have other fields; nothing checks this.
    std::vector<std::string> field_names;
    // In the caller's order; a record is referred to by its position here.
    std::vector<Record> records;

    std::size_t size() const noexcept { return records.size(); }
    bool empty() const noexcept { return records.empty(); }
    const Record& operator[](std::size_t position) const noexcept { return records[position]; }

    // A batch over records whose field_names are taken from the first record.
    static RecordBatch from_records(std::vector<Record> records);
};

}  // namespace vorlith::record
