// Writing the pipeline document (layout in config.hpp).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "vorlith/pipeline/config.hpp"

namespace vorlith::pipeline {

namespace {

// The document's tree: scalars are kept as their final text.
struct Node {
    // Kind chooses which of text, items or members the node uses; the other two stay empty.
    enum class Kind : std::uint8_t { Scalar, Array, Object };
    Kind kind = Kind::Scalar;
    std::string text;                                  // Scalar
    std::vector<Node> items;                           // Array
    std::vector<std::pair<std::string, Node>> members;  // Object

    // Declared here and defaulted below, where Node is complete: clang with libstdc++
    // refuses to instantiate std::pair<std::string, Node> inside the class.
    explicit Node(Kind k = Kind::Scalar, std::string t = {});
    Node(const Node&);
    Node(Node&&) noexcept;
    Node& operator=(const Node&);
    Node& operator=(Node&&) noexcept;
    ~Node();
};

// The default arguments give an empty scalar. print writes a scalar's text as is, so any text
// stored here must already be valid output, such as a quoted string or a number.
Node::Node(Kind k, std::string t) : kind(k), text(std::move(t)) {}
Node::Node(const Node&) = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(const Node&) = default;
Node& Node::operator=(Node&&) noexcept = default;
Node::~Node() = default;

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (const char ch : s) {
        // Taking the byte as unsigned keeps bytes of 0x80 and above from comparing as negative and
        // falling into the c < 0x20 branch.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    // The buffer of 8 holds the six characters of the escape plus the terminator.
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
    return out;
}

// scalar wraps text that is already formatted, while str quotes and escapes first; strings go
// through str, and numbers and null go through scalar.
Node scalar(std::string text) { return Node(Node::Kind::Scalar, std::move(text)); }
Node str(std::string_view s) { return scalar(quoted(s)); }
// Whether the document being written is a pickle state (CustomEntries::ByName): custom
// entries by name, non-finite floats as text.
thread_local bool CUSTOM_BY_NAME = false;

// With CUSTOM_BY_NAME set, NaN and the infinities are written as the quoted strings "NaN", "inf"
// and "-inf". Otherwise they reach json_float and become null. So 1.5 gives 1.5 either way, and
// NaN gives either "NaN" or null.
Node num(double v) {
    if (CUSTOM_BY_NAME && !std::isfinite(v)) return str(std::isnan(v) ? "NaN" : v > 0 ? "inf" : "-inf");
    return scalar(json_float(v));
}
// Integers are written in plain decimal with no ".0", unlike json_float. Which overload a field
// uses depends on its declared type.
Node num(std::uint64_t v) { return scalar(std::to_string(v)); }
Node array() { return Node(Node::Kind::Array); }
Node object() { return Node(Node::Kind::Object); }
// Each element goes through num(double), so the non-finite rule applies inside arrays too.
Node floats(const std::vector<double>& vs) {
    Node a = array();
    for (double v : vs) a.items.push_back(num(v));
    return a;
}
template <class Range>
Node strings(const Range& vs) {
    Node a = array();
    for (const auto& v : vs) a.items.push_back(str(v));
    return a;
}
// {tag: fields}
Node tagged(const char* tag, Node fields) {
    // Builds a one-member object, the shape every enum variant with fields takes in the document,
    // e.g. {"Exact": {"field": "name"}}.
    Node o = object();
    o.members.emplace_back(tag, std::move(fields));
    return o;
}
// Members keep the order of the list, and print writes them in that order.
Node with(std::initializer_list<std::pair<const char*, Node>> fields) {
    Node o = object();
    // The elements of an initializer_list are const, so each node is copied rather than moved.
    for (const auto& [k, v] : fields) o.members.emplace_back(k, v);
    return o;
}

// Appends n to out as indented text: two spaces per depth, each array item or object member on its
// own line, and commas between them with none after the last. Empty containers print as [] or {}
// on one line, and there is no trailing newline. An object with one member a holding 1 at depth 0
// prints as {, then a line with two spaces and "a": 1, then }.
void print(const Node& n, int depth, std::string& out) {
    const auto indent = [&](int d) { out.append(static_cast<std::size_t>(d) * 2, ' '); };
    switch (n.kind) {
        case Node::Kind::Scalar: out += n.text; return;
        case Node::Kind::Array:
            if (n.items.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            for (std::size_t i = 0; i < n.items.size(); ++i) {
                indent(depth + 1);
                print(n.items[i], depth + 1, out);
                out += i + 1 < n.items.size() ? ",\n" : "\n";
            }
            indent(depth);
            out += "]";
            return;
        case Node::Kind::Object:
            if (n.members.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            for (std::size_t i = 0; i < n.members.size(); ++i) {
                indent(depth + 1);
                // Keys go through quoted like any string value.
                out += quoted(n.members[i].first);
                out += ": ";
                print(n.members[i].second, depth + 1, out);
                out += i + 1 < n.members.size() ? ",\n" : "\n";
            }
            indent(depth);
            out += "}";
            return;
    }
}

// Thrown out of the visitor lambdas when a Custom variant is written without by-name mode; to_json
// catches it and puts what into its error message.
struct CustomEntry {
    const char* what;
};

// Maps each blocker variant to its tag and its fields in a fixed key order. The final
// static_assert makes this fail to compile if a new alternative is added without its own branch
// above.
Node blocker_node(const PyBlockerConfig& b) {
    namespace bc = blocker_config;
    return std::visit(
        [](const auto& v) -> Node {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bc::Exact>) {
                return tagged("Exact", with({{"field", str(v.field)}}));
            } else if constexpr (std::is_same_v<T, bc::Phonetic>) {
                return tagged("Phonetic", with({{"field", str(v.field)}, {"algorithm", str(v.algorithm)}}));
            } else if constexpr (std::is_same_v<T, bc::SortedNeighborhood>) {
                return tagged("SortedNeighborhood", with({{"field", str(v.field)}, {"window", num(v.window)}}));
            } else if constexpr (std::is_same_v<T, bc::Qgram>) {
                return tagged("Qgram", with({{"field", str(v.field)}, {"q", num(v.q)},
                                             {"threshold", num(v.threshold)}}));
            } else if constexpr (std::is_same_v<T, bc::Lsh>) {
                return tagged("Lsh", with({{"field", str(v.field)}, {"num_hashes", num(v.num_hashes)},
                                           {"num_bands", num(v.num_bands)}}));
            } else if constexpr (std::is_same_v<T, bc::Canopy>) {
                return tagged("Canopy", with({{"field", str(v.field)}, {"t_tight", num(v.t_tight)},
                                              {"t_loose", num(v.t_loose)}, {"metric", str(v.metric)}}));
            } else if constexpr (std::is_same_v<T, bc::Numeric>) {
                return tagged("Numeric", with({{"field", str(v.field)}, {"bucket_size", num(v.bucket_size)}}));
            } else if constexpr (std::is_same_v<T, bc::DateBlock>) {
                return tagged("DateBlock", with({{"field", str(v.field)}, {"resolution", str(v.resolution)}}));
            } else if constexpr (std::is_same_v<T, bc::Trie>) {
                return tagged("Trie", with({{"field", str(v.field)},
                                            {"min_prefix_len", num(v.min_prefix_len)},
                                            {"max_frequency", num(v.max_frequency)}}));
            } else {
                static_assert(std::is_same_v<T, bc::Custom>);
                // Under ByName a custom blocker is written by its name alone. Otherwise it cannot
                // be written, and the throw unwinds std::visit back to to_json.
                if (CUSTOM_BY_NAME) return tagged("Custom", with({{"name", str(v.name)}}));
                throw CustomEntry{"PyBlockerConfig"};
            }
        },
        b);
}

// Follows the same scheme as blocker_node, but a custom comparator keeps its field as well as its
// name.
Node comparator_node(const PyComparatorConfig& c) {
    namespace cc = comparator_config;
    return std::visit(
        [](const auto& v) -> Node {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, cc::String>) {
                return tagged("String", with({{"field", str(v.field)}, {"metric", str(v.metric)}}));
            } else if constexpr (std::is_same_v<T, cc::Exact>) {
                return tagged("Exact", with({{"field", str(v.field)}}));
            } else if constexpr (std::is_same_v<T, cc::Numeric>) {
                return tagged("Numeric", with({{"field", str(v.field)}, {"max_diff", num(v.max_diff)}}));
            } else if constexpr (std::is_same_v<T, cc::Date>) {
                return tagged("Date", with({{"field", str(v.field)}}));
            } else if constexpr (std::is_same_v<T, cc::Phonetic>) {
                return tagged("Phonetic", with({{"field", str(v.field)}, {"algorithm", str(v.algorithm)}}));
            } else {
                static_assert(std::is_same_v<T, cc::Custom>);
                if (CUSTOM_BY_NAME)
                    return tagged("Custom", with({{"field", str(v.field)}, {"name", str(v.name)}}));
                throw CustomEntry{"PyComparatorConfig"};
            }
        },
        c);
}

// Follows the same scheme; weight and probability lists go through floats, so under ByName a
// non-finite entry is written as a string.
Node classifier_node(const PyClassifierConfig& c) {
    namespace kc = classifier_config;
    return std::visit(
        [](const auto& v) -> Node {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, kc::Threshold>) {
                return tagged("Threshold", with({{"threshold", num(v.threshold)}}));
            } else if constexpr (std::is_same_v<T, kc::Weighted>) {
                return tagged("Weighted", with({{"weights", floats(v.weights)}, {"threshold", num(v.threshold)}}));
            } else if constexpr (std::is_same_v<T, kc::FellegiSunter>) {
                return tagged("FellegiSunter", with({{"m_probs", floats(v.m_probs)},
                                                     {"u_probs", floats(v.u_probs)},
                                                     {"upper", num(v.upper)}, {"lower", num(v.lower)}}));
            } else if constexpr (std::is_same_v<T, kc::FellegiSunterAuto>) {
                return tagged("FellegiSunterAuto",
                              with({{"max_iterations", num(v.max_iterations)},
                                    {"convergence_threshold", num(v.convergence_threshold)},
                                    {"initial_p_match", num(v.initial_p_match)}}));
            } else if constexpr (std::is_same_v<T, kc::ThresholdBands>) {
                return tagged("ThresholdBands", with({{"upper", num(v.upper)}, {"lower", num(v.lower)}}));
            } else if constexpr (std::is_same_v<T, kc::WeightedBands>) {
                return tagged("WeightedBands", with({{"weights", floats(v.weights)},
                                                     {"upper", num(v.upper)}, {"lower", num(v.lower)}}));
            } else {
                static_assert(std::is_same_v<T, kc::Custom>);
                if (CUSTOM_BY_NAME) return tagged("Custom", with({{"name", str(v.name)}}));
                throw CustomEntry{"PyClassifierConfig"};
            }
        },
        c);
}

Node cluster_node(const PyClusterConfig& c) {
    // The two variants without fields are written as bare strings rather than tagged objects.
    // Anything else is read as Hierarchical, and std::get throws std::bad_variant_access if it is
    // not.
    if (std::holds_alternative<cluster_config::None>(c)) return str("None");
    if (std::holds_alternative<cluster_config::ConnectedComponents>(c))
        return str("ConnectedComponents");
    const auto& h = std::get<cluster_config::Hierarchical>(c);
    return tagged("Hierarchical", with({{"linkage", str(h.linkage)}, {"threshold", num(h.threshold)}}));
}

}  // namespace

// Non-finite values become null. Finite values use std::to_chars's shortest text that reads back
// as the same double. Text with no point and no exponent gets ".0" so it stays a float: 3 gives
// 3.0 and -0.0 gives -0.0. When there is an exponent the mantissa is left alone, so 1e20 stays
// 1e20 with no ".0".
std::string json_float(double value) {
    if (!std::isfinite(value)) return "null";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, res.ptr);
    const auto e = s.find('e');
    if (e == std::string::npos) {
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // Exponent without '+' and without leading zeros: 1e-06 -> 1e-6, 1e+20 -> 1e20.
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    std::string sign;
    // Only a minus sign is kept; a plus sign is dropped.
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    const auto nz = exponent.find_first_not_of('0');
    // An exponent of all zeros becomes a single 0 instead of an empty string.
    exponent = nz == std::string::npos ? "0" : exponent.substr(nz);
    return mantissa + "e" + sign + exponent;
}

// Builds the tree with its members in a fixed order: blockers, comparators, classifier, cluster,
// preprocess_lowercase, preprocess_ops, numeric_fields, date_fields. It then prints the tree with
// no trailing newline. Unless entries is ByName, any Custom blocker, comparator or classifier
// turns the whole call into a ConfigError and no text is returned.
std::variant<std::string, ConfigError> to_json(const PipelineConfig& config,
                                               CustomEntries entries) {
    Node doc = object();
    // Mode sets the thread-local flag for this call and clears it in its destructor. The flag is
    // therefore false again after every return, including the error return and any exception
    // thrown by the node builders.
    struct Mode {
        explicit Mode(bool on) { CUSTOM_BY_NAME = on; }
        ~Mode() { CUSTOM_BY_NAME = false; }
    } mode(entries == CustomEntries::ByName);
    // Only the three visitors can throw CustomEntry, so only their nodes are built inside the try.
    try {
        Node blockers = array();
        for (const auto& b : config.blockers) blockers.items.push_back(blocker_node(b));
        Node comparators = array();
        for (const auto& c : config.comparators) comparators.items.push_back(comparator_node(c));
        // A missing classifier is written as a literal null.
        Node classifier = config.classifier ? classifier_node(*config.classifier) : scalar("null");
        doc.members.emplace_back("blockers", std::move(blockers));
        doc.members.emplace_back("comparators", std::move(comparators));
        doc.members.emplace_back("classifier", std::move(classifier));
    } catch (const CustomEntry& custom) {
        // For a custom comparator the message reads: the enum variant PyComparatorConfig::Custom
        // cannot be serialized.
        return ConfigError{std::string("the enum variant ") + custom.what +
                           "::Custom cannot be serialized"};
    }
    doc.members.emplace_back("cluster", cluster_node(config.cluster));
    doc.members.emplace_back("preprocess_lowercase", strings(config.preprocess_lowercase));
    Node ops = object();
    // Each field gets one array of strings, in the map's iteration order.
    for (const auto& [field, list] : config.preprocess_ops) ops.members.emplace_back(field, strings(list));
    doc.members.emplace_back("preprocess_ops", std::move(ops));
    doc.members.emplace_back("numeric_fields", strings(config.numeric_fields));
    doc.members.emplace_back("date_fields", strings(config.date_fields));
    std::string out;
    print(doc, 0, out);
    return out;
}

}  // namespace vorlith::pipeline
