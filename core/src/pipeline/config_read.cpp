// Reading the pipeline document (rules in config.hpp). The JSON text is parsed by
// nlohmann's SAX parser into a small tree that remembers where each value ended, so
// that shape errors (missing or duplicate members, unknown variants, wrong types) name
// their line and column like syntax errors do.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>

#include "vorlith/pipeline/config.hpp"

namespace vorlith::pipeline {

namespace {

// A parsed JSON node. Only the fields matching kind hold data: u, i or f for numbers, s for
// strings, items for arrays, and members for objects. Booleans keep no value, and binary values
// are stored as Null. at is used as the position in error messages.
struct Value {
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
    Kind kind = Kind::Null;
    std::size_t at = 0;  // bytes read when the value (or its closing bracket) was seen
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;
    std::string s;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;
    // Parallel to members: key_at[i] is the byte count when the key of members[i] was read, so a
    // duplicate or unknown key can be reported at the key itself.
    std::vector<std::size_t> key_at;

    // Declared here and defaulted below, where Value is complete: clang with libstdc++
    // refuses to instantiate std::pair<std::string, Value> inside the class.
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();
};

Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value make(Value::Kind kind) {
    Value v;
    v.kind = kind;
    return v;
}

// Input iterator that records how many bytes the parser has read.
struct CountingIterator {
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // p walks the text, and base is its start. read, when set, receives the number of bytes
    // consumed after each step. The end iterator is built with a null read so it never writes.
    const char* p = nullptr;
    const char* base = nullptr;
    std::size_t* read = nullptr;

    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        ++p;
        if (read != nullptr) *read = static_cast<std::size_t>(p - base);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator t = *this;
        ++*this;
        return t;
    }
    // Equality compares only p, so the parser stops when p reaches the end pointer, whatever the
    // other fields hold.
    bool operator==(const CountingIterator& o) const { return p == o.p; }
};

// SAX handler for nlohmann::json::sax_parse. Each callback stamps the current byte count on its
// value and attaches it to the innermost open container. Every callback returns true to keep
// parsing, except parse_error, which returns false so that sax_parse reports failure and error()
// holds the text.
class TreeBuilder {
  public:
    // Keeps a reference to the counter owned by from_json, which CountingIterator updates, so that
    // counter must outlive the builder.
    explicit TreeBuilder(const std::size_t& read) : read_(read) {}

    bool null() { return put(Value{}); }
    bool boolean(bool) { return put(make(Value::Kind::Bool)); }
    bool number_integer(std::int64_t v) {
        Value x = make(Value::Kind::Signed);
        x.i = v;
        return put(std::move(x));
    }
    bool number_unsigned(std::uint64_t v) {
        Value x = make(Value::Kind::Unsigned);
        x.u = v;
        return put(std::move(x));
    }
    bool number_float(double v, const std::string&) {
        Value x = make(Value::Kind::Float);
        x.f = v;
        return put(std::move(x));
    }
    bool string(std::string& v) {
        Value x = make(Value::Kind::String);
        x.s = std::move(v);
        return put(std::move(x));
    }
    bool binary(nlohmann::json::binary_t&) { return put(Value{}); }
    bool start_object(std::size_t) { return open(Value::Kind::Object); }
    // The key is held until its value arrives; put or open then pairs the two and records where
    // the key ended.
    bool key(std::string& k) {
        pending_key_ = std::move(k);
        pending_key_at_ = read_;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = ex.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag; keep the description.
        const auto tag = error_.find("] ");
        if (error_.rfind("[json.exception.", 0) == 0 && tag != std::string::npos)
            error_.erase(0, tag + 2);
        return false;
    }

    Value& root() { return root_; }
    const std::string& error() const { return error_; }

  private:
    // With no container open, the value becomes the root. Otherwise it is appended to the open
    // array, or to the open object under the pending key.
    bool put(Value v) {
        v.at = read_;
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Value& parent = *stack_.back();
        if (parent.kind == Value::Kind::Array) {
            parent.items.push_back(std::move(v));
        } else {
            parent.members.emplace_back(std::move(pending_key_), std::move(v));
            parent.key_at.push_back(pending_key_at_);
        }
        return true;
    }
    // The empty container is added first, then a pointer to where it was stored is pushed. That
    // pointer into the parent's vector stays valid because the parent receives nothing more until
    // this container closes, so the vector cannot reallocate meanwhile.
    bool open(Value::Kind kind) {
        Value v = make(kind);
        put(std::move(v));
        Value* added = stack_.empty() ? &root_
                       : stack_.back()->kind == Value::Kind::Array
                           ? &stack_.back()->items.back()
                           : &stack_.back()->members.back().second;
        stack_.push_back(added);
        return true;
    }
    // Overwrites the container's at with the count after its closing bracket, so an error about a
    // whole object or array points at its end.
    bool close() {
        stack_.back()->at = read_;
        stack_.pop_back();
        return true;
    }

    const std::size_t& read_;
    Value root_;
    std::vector<Value*> stack_;
    std::string pending_key_;
    std::size_t pending_key_at_ = 0;
    std::string error_;
};

// Thrown by fail and caught only in from_json, which turns the byte offset into a line and column.
struct Failure {
    std::string message;
    std::size_t at;
};

[[noreturn]] void fail(std::string message, std::size_t at) { throw Failure{std::move(message), at}; }

// Wording for type errors, showing scalar values, e.g. a Signed -5 gives "integer `-5`", so the
// message reads "invalid type: integer `-5`, expected a string".
std::string kind_text(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return "boolean";
        case Value::Kind::Unsigned: return "integer `" + std::to_string(v.u) + "`";
        case Value::Kind::Signed: return "integer `" + std::to_string(v.i) + "`";
        case Value::Kind::Float: return "floating point `" + json_float(v.f) + "`";
        case Value::Kind::String: return "string \"" + v.s + "\"";
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    return "value";
}

[[noreturn]] void wrong_type(const Value& v, const char* expected) {
    fail("invalid type: " + kind_text(v) + ", expected " + expected, v.at);
}

std::string read_string(const Value& v) {
    if (v.kind != Value::Kind::String) wrong_type(v, "a string");
    return v.s;
}
// nlohmann passes non-negative integers through number_unsigned, so a Signed value here is
// negative and gets an "invalid value" message rather than a type error.
std::uint64_t read_u64(const Value& v) {
    if (v.kind == Value::Kind::Signed)
        fail("invalid value: integer `" + std::to_string(v.i) + "`, expected u64", v.at);
    if (v.kind != Value::Kind::Unsigned) wrong_type(v, "u64");
    return v.u;
}
// Whether the document being read is a pickle state (CustomEntries::ByName): custom
// entries by name, non-finite floats as text.
thread_local bool CUSTOM_BY_NAME = false;

// Integers are accepted and widened. Strings are accepted only in by-name mode and only as "NaN",
// "inf" or "-inf". Anything else reaches wrong_type, which throws, so the switch needs no return
// after it.
double read_f64(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Unsigned: return static_cast<double>(v.u);
        case Value::Kind::Signed: return static_cast<double>(v.i);
        case Value::Kind::Float: return v.f;
        case Value::Kind::String:
            if (CUSTOM_BY_NAME) {
                if (v.s == "NaN") return std::numeric_limits<double>::quiet_NaN();
                if (v.s == "inf") return std::numeric_limits<double>::infinity();
                if (v.s == "-inf") return -std::numeric_limits<double>::infinity();
            }
            [[fallthrough]];
        default: wrong_type(v, "f64");
    }
}
// The element type is deduced from what read_item returns for one item. A non-array fails before
// any item is read.
template <class F>
auto read_list(const Value& v, F&& read_item) {
    if (v.kind != Value::Kind::Array) wrong_type(v, "a sequence");
    std::vector<std::decay_t<decltype(read_item(v))>> out;
    out.reserve(v.items.size());
    for (const Value& item : v.items) out.push_back(read_item(item));
    return out;
}
std::vector<double> read_floats(const Value& v) { return read_list(v, read_f64); }
std::vector<std::string> read_strings(const Value& v) { return read_list(v, read_string); }

// The members of an object, refusing a member given twice.
class Members {
  public:
    // The duplicate check compares each key with all earlier ones and reports the position of the
    // second occurrence. find returns the first match. get reports a missing field at the object's
    // closing brace.
    Members(const Value& v, const char* expected) : v_(v) {
        if (v.kind != Value::Kind::Object) wrong_type(v, expected);
        for (std::size_t i = 0; i < v.members.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (v.members[j].first == v.members[i].first)
                    fail("duplicate field `" + v.members[i].first + "`", v.key_at[i]);
    }
    const Value* find(std::string_view name) const {
        for (const auto& [k, value] : v_.members)
            if (k == name) return &value;
        return nullptr;
    }
    const Value& get(const char* name) const {
        const Value* found = find(name);
        if (found == nullptr) fail(std::string("missing field `") + name + "`", v_.at);
        return *found;
    }

  private:
    const Value& v_;
};

// The tag and the fields of an externally tagged variant; tags lists the accepted ones.
std::pair<std::string, const Value*> read_variant(const Value& v, const char* what,
                                                  std::initializer_list<const char*> tags) {
    // Builds the accepted list as "`A`, `B`, ..." for messages. A bare string naming an accepted
    // tag is a unit variant where a struct variant is needed; any other string is an unknown
    // variant. An object must have exactly one key, e.g. {"Exact": {...}} yields ("Exact", body).
    std::string expected;
    for (const char* t : tags) expected += std::string(expected.empty() ? "" : ", ") + "`" + t + "`";
    if (v.kind == Value::Kind::String) {
        for (const char* t : tags)
            if (v.s == t) fail("invalid type: unit variant, expected struct variant", v.at);
        fail("unknown variant `" + v.s + "`, expected one of " + expected, v.at);
    }
    if (v.kind != Value::Kind::Object) wrong_type(v, what);
    if (v.members.size() != 1) fail(std::string("expected ") + what + " with a single variant key", v.at);
    const std::string& tag = v.members[0].first;
    for (const char* t : tags)
        if (tag == t) return {tag, &v.members[0].second};
    // An unknown tag is reported at its key, not at the end of the object.
    fail("unknown variant `" + tag + "`, expected one of " + expected, v.key_at[0]);
}

// The fields of a {"Custom": {...}} entry when such entries are accepted, else null.
const Value* custom_body(const Value& v) {
    // Only in by-name mode is {"Custom": {...}} taken here. Otherwise "Custom" reaches
    // read_variant and is rejected as an unknown variant.
    if (!CUSTOM_BY_NAME || v.kind != Value::Kind::Object || v.members.size() != 1 ||
        v.members[0].first != "Custom")
        return nullptr;
    return &v.members[0].second;
}

// read_variant has already rejected unknown tags, so the final return handles only Trie. Braced
// initialisers evaluate left to right, so when several members are missing the first one listed is
// reported.
PyBlockerConfig read_blocker(const Value& v) {
    namespace bc = blocker_config;
    if (const Value* custom = custom_body(v)) {
        const Members m(*custom, "struct variant");
        return bc::Custom{read_string(m.get("name"))};
    }
    const auto [tag, body] = read_variant(
        v, "enum PyBlockerConfig",
        {"Exact", "Phonetic", "SortedNeighborhood", "Qgram", "Lsh", "Canopy", "Numeric", "DateBlock", "Trie"});
    const Members m(*body, "struct variant");
    const auto field = [&] { return read_string(m.get("field")); };
    if (tag == "Exact") return bc::Exact{field()};
    if (tag == "Phonetic") return bc::Phonetic{field(), read_string(m.get("algorithm"))};
    if (tag == "SortedNeighborhood") return bc::SortedNeighborhood{field(), read_u64(m.get("window"))};
    if (tag == "Qgram")
        return bc::Qgram{field(), read_u64(m.get("q")), read_u64(m.get("threshold"))};
    if (tag == "Lsh")
        return bc::Lsh{field(), read_u64(m.get("num_hashes")), read_u64(m.get("num_bands"))};
    if (tag == "Canopy")
        return bc::Canopy{field(), read_f64(m.get("t_tight")), read_f64(m.get("t_loose")),
                          read_string(m.get("metric"))};
    if (tag == "Numeric") return bc::Numeric{field(), read_f64(m.get("bucket_size"))};
    if (tag == "DateBlock") return bc::DateBlock{field(), read_string(m.get("resolution"))};
    return bc::Trie{field(), read_u64(m.get("min_prefix_len")), read_u64(m.get("max_frequency"))};
}

// Same pattern as read_blocker: the tag is validated first, and the final return can only be
// Phonetic. A custom comparator needs both field and name.
PyComparatorConfig read_comparator(const Value& v) {
    namespace cc = comparator_config;
    if (const Value* custom = custom_body(v)) {
        const Members m(*custom, "struct variant");
        return cc::Custom{read_string(m.get("field")), read_string(m.get("name"))};
    }
    const auto [tag, body] = read_variant(v, "enum PyComparatorConfig",
                                          {"String", "Exact", "Numeric", "Date", "Phonetic"});
    const Members m(*body, "struct variant");
    const auto field = [&] { return read_string(m.get("field")); };
    if (tag == "String") return cc::String{field(), read_string(m.get("metric"))};
    if (tag == "Exact") return cc::Exact{field()};
    if (tag == "Numeric") return cc::Numeric{field(), read_f64(m.get("max_diff"))};
    if (tag == "Date") return cc::Date{field()};
    return cc::Phonetic{field(), read_string(m.get("algorithm"))};
}

// The final return can only be WeightedBands. FellegiSunterAuto carries only EM settings;
// resolve_classifier turns those into an estimate instead of a classifier.
PyClassifierConfig read_classifier(const Value& v) {
    namespace kc = classifier_config;
    if (const Value* custom = custom_body(v)) {
        const Members m(*custom, "struct variant");
        return kc::Custom{read_string(m.get("name"))};
    }
    const auto [tag, body] =
        read_variant(v, "enum PyClassifierConfig",
                     {"Threshold", "Weighted", "FellegiSunter", "FellegiSunterAuto",
                      "ThresholdBands", "WeightedBands"});
    const Members m(*body, "struct variant");
    if (tag == "Threshold") return kc::Threshold{read_f64(m.get("threshold"))};
    if (tag == "Weighted") return kc::Weighted{read_floats(m.get("weights")), read_f64(m.get("threshold"))};
    if (tag == "FellegiSunter")
        return kc::FellegiSunter{read_floats(m.get("m_probs")), read_floats(m.get("u_probs")),
                                 read_f64(m.get("upper")), read_f64(m.get("lower"))};
    if (tag == "FellegiSunterAuto")
        return kc::FellegiSunterAuto{read_u64(m.get("max_iterations")),
                                     read_f64(m.get("convergence_threshold")),
                                     read_f64(m.get("initial_p_match"))};
    if (tag == "ThresholdBands") return kc::ThresholdBands{read_f64(m.get("upper")), read_f64(m.get("lower"))};
    return kc::WeightedBands{read_floats(m.get("weights")), read_f64(m.get("upper")),
                             read_f64(m.get("lower"))};
}

// Unit variants arrive as plain strings. The object form of a unit variant gets its own message
// before read_variant. After that only Hierarchical can reach Members, so the tag is not needed. A
// string "Hierarchical" reaches read_variant and is reported as a unit variant.
PyClusterConfig read_cluster(const Value& v) {
    if (v.kind == Value::Kind::String) {
        if (v.s == "None") return cluster_config::None{};
        if (v.s == "ConnectedComponents") return cluster_config::ConnectedComponents{};
    }
    if (v.kind == Value::Kind::Object && v.members.size() == 1 &&
        (v.members[0].first == "None" || v.members[0].first == "ConnectedComponents"))
        fail("invalid type: map, expected unit variant", v.at);
    const auto [tag, body] = read_variant(v, "enum PyClusterConfig",
                                          {"None", "ConnectedComponents", "Hierarchical"});
    (void)tag;
    const Members m(*body, "struct variant");
    return cluster_config::Hierarchical{read_string(m.get("linkage")), read_f64(m.get("threshold"))};
}

// Order of the members in the array form of the document; index 2, the classifier, is the only
// optional one.
constexpr const char* kKeys[] = {"blockers",       "comparators",          "classifier",
                                 "cluster",        "preprocess_lowercase", "preprocess_ops",
                                 "numeric_fields", "date_fields"};

// Accepts an object or an array of exactly eight values in kKeys order. In object form, keys not
// in kKeys are ignored. A classifier that is null or absent leaves config.classifier unset.
PipelineConfig read_document(const Value& root) {
    const Value* slots[8] = {};
    std::unique_ptr<Members> members;
    if (root.kind == Value::Kind::Array) {
        if (root.items.size() != 8)
            fail("invalid length " + std::to_string(root.items.size()) +
                     ", expected struct PipelineConfig with 8 elements",
                 root.at);
        for (std::size_t k = 0; k < 8; ++k) slots[k] = &root.items[k];
    } else {
        members = std::make_unique<Members>(root, "struct PipelineConfig");
        for (std::size_t k = 0; k < 8; ++k) slots[k] = members->find(kKeys[k]);
    }
    // The values given are read first, so a wrong value is reported before a missing one.
    PipelineConfig config;
    if (slots[0] != nullptr) config.blockers = read_list(*slots[0], read_blocker);
    if (slots[1] != nullptr) config.comparators = read_list(*slots[1], read_comparator);
    if (slots[2] != nullptr && slots[2]->kind != Value::Kind::Null)
        config.classifier = read_classifier(*slots[2]);
    if (slots[3] != nullptr) config.cluster = read_cluster(*slots[3]);
    if (slots[4] != nullptr) config.preprocess_lowercase = read_strings(*slots[4]);
    if (slots[5] != nullptr) {
        // Built only to check that the value is an object with no duplicate keys; the members are
        // then walked directly.
        const Members ops(*slots[5], "a map");
        for (const auto& [field, list] : slots[5]->members)
            config.preprocess_ops[field] = read_strings(list);
    }
    if (slots[6] != nullptr)
        for (auto& f : read_strings(*slots[6])) config.numeric_fields.insert(std::move(f));
    if (slots[7] != nullptr)
        for (auto& f : read_strings(*slots[7])) config.date_fields.insert(std::move(f));
    // Slots are null only in object form, so members is set whenever get is called here; it then
    // reports each absent required key.
    for (std::size_t k = 0; k < 8; ++k)
        if (slots[k] == nullptr && k != 2) (void)members->get(kKeys[k]);
    return config;
}

// Converts a byte offset into a 1-based line and a column counted in bytes from the line start.
// For example, in text "{\n  x" at offset 4, one newline is passed, so line is 2, line_start is 2,
// and the column is 2.
std::string with_position(const std::string& message, std::string_view text, std::size_t at) {
    if (at > text.size()) at = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i)
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return message + " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
}

}  // namespace

// Mode sets the by-name flag for this call and clears it on every exit, including when an
// exception leaves the function. Syntax errors come back with nlohmann's description, tag removed.
// Shape errors from read_document get a line and column added here.
std::variant<PipelineConfig, ConfigError> from_json(std::string_view text,
                                                   CustomEntries entries) {
    struct Mode {
        explicit Mode(bool on) { CUSTOM_BY_NAME = on; }
        ~Mode() { CUSTOM_BY_NAME = false; }
    } mode(entries == CustomEntries::ByName);
    std::size_t read = 0;
    TreeBuilder builder(read);
    // Only the start iterator carries the counter; the parser's copies of it are what advance it
    // as bytes are consumed.
    const CountingIterator first{text.data(), text.data(), &read};
    const CountingIterator last{text.data() + text.size(), text.data(), nullptr};
    const bool ok = nlohmann::json::sax_parse(first, last, &builder);
    if (!ok) return ConfigError{builder.error()};
    try {
        return read_document(builder.root());
    } catch (const Failure& f) {
        return ConfigError{with_position(f.message, text, f.at)};
    }
}

}  // namespace vorlith::pipeline
