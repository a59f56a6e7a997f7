#include "vorlith/index/bk_tree.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "vorlith/metrics/edit.hpp"
#include "vorlith/parallel/stop.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::index {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t sub_floor(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint64_t abs_diff(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Mismatches over the shorter length plus the length difference.
std::uint64_t extended_hamming(std::string_view a, std::string_view b, std::uint64_t bound) {
    return text::with_units(a, b, [bound](auto x, auto y) -> std::uint64_t {
        const std::size_t shorter = std::min(x.size(), y.size());
        std::uint64_t d = abs_diff(x.size(), y.size());
        if (d > bound) return d;
        for (std::size_t i = 0; i < shorter; ++i) d += x[i] != y[i];
        return d;
    });
}

// A child's key, then its node's value length, index and child count: 32 bytes at least.
constexpr std::size_t kMinChildBytes = 32;

}  // namespace

Result<BkTree::Kind> BkTree::kind_of(const metrics::Metric& metric) {
    switch (metric.index()) {
        case 0:
            return Kind::Levenshtein;
        case 1:
            return Kind::DamerauLevenshtein;
        case 2:
            return Kind::Hamming;
        default:
            return invalid_config(
                "BK-tree requires an integer distance metric (levenshtein, damerau_levenshtein, "
                "or hamming)");
    }
}

Result<BkTree> BkTree::build(std::span<const std::string_view> strings,
                             const metrics::Metric& metric) {
    auto kind = kind_of(metric);
    if (!kind) return std::move(kind).error();
    BkTree tree(metric, *kind);
    tree.nodes_.reserve(strings.size());
    std::size_t bytes = 0;
    for (std::string_view s : strings) bytes += s.size();
    tree.text_.reserve(bytes);
    const parallel::Checkpoint checkpoint;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        checkpoint.check();
        tree.place(strings[i], i);
    }
    tree.ledger_ = Ledger::of_count(strings.size());
    tree.lay_out_in_preorder();
    return tree;
}

void BkTree::lay_out_in_preorder() {
    if (nodes_.empty()) return;
    std::vector<Node> nodes;
    std::vector<Child> children;
    TextArena text;
    nodes.reserve(nodes_.size());
    children.reserve(nodes_.size() - 1);
    text.reserve(text_.all().size());
    // (old id, new id): each node is copied when first reached, so new ids follow the
    // order of a depth-first walk that takes children by key, as the file does.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stack;
    auto copy = [&](std::uint64_t old) {
        const Node& n = nodes_[old];
        nodes.push_back(Node{text.add(value_of(n)), n.index, children.size(), n.child_count, n.child_count});
        children.resize(children.size() + n.child_count);
        stack.emplace_back(old, nodes.size() - 1);
    };
    copy(0);
    std::vector<std::uint64_t> done(1, 0);  // children handled, per stack entry
    while (!stack.empty()) {
        const auto [old, now] = stack.back();
        std::uint64_t& k = done.back();
        if (k == nodes_[old].child_count) {
            stack.pop_back();
            done.pop_back();
            continue;
        }
        const Child c = children_of(nodes_[old])[k];
        children[nodes[now].first_child + k] = Child{c.key, nodes.size()};
        ++k;
        copy(c.node);
        done.push_back(0);
    }
    nodes_ = std::move(nodes);
    children_ = std::move(children);
    text_ = std::move(text);
}

std::uint64_t BkTree::bounded_distance(std::string_view a, std::string_view b,
                                       std::uint64_t bound) const {
    switch (kind_) {
        case Kind::Levenshtein: {
            const auto t = metrics::levenshtein_distance_threshold(a, b, bound);
            return t.within ? t.distance : add_sat(bound, 1);
        }
        case Kind::DamerauLevenshtein: {
            const auto d = metrics::damerau_levenshtein_distance_threshold(a, b, bound);
            return d ? *d : add_sat(bound, 1);
        }
        case Kind::Hamming:
            break;
    }
    return extended_hamming(a, b, bound);
}

std::uint64_t BkTree::distance(std::string_view a, std::string_view b) const {
    return bounded_distance(a, b, kMax);
}

void BkTree::insert(std::string_view value, std::uint64_t index) {
    ledger_.count_added();
    place(value, index);
}

void BkTree::place(std::string_view value, std::uint64_t index) {
    const std::uint64_t id = nodes_.size();
    if (!nodes_.empty()) {
        std::uint64_t at = 0;
        for (;;) {
            const std::uint64_t d = distance(value_of(nodes_[at]), value);
            const auto kids = children_of(nodes_[at]);
            auto it = std::lower_bound(kids.begin(), kids.end(), d,
                                       [](const Child& c, std::uint64_t k) { return c.key < k; });
            if (it != kids.end() && it->key == d) {
                at = it->node;
                continue;
            }
            const auto pos = static_cast<std::size_t>(it - kids.begin());
            Node& n = nodes_[at];
            if (n.child_count == n.child_capacity) {
                const std::uint32_t room = n.child_capacity == 0 ? 2 : 2 * n.child_capacity;
                const std::uint64_t first = children_.size();
                children_.resize(children_.size() + room);
                std::copy_n(children_.begin() + static_cast<std::ptrdiff_t>(n.first_child), n.child_count,
                            children_.begin() + static_cast<std::ptrdiff_t>(first));
                n.first_child = first;
                n.child_capacity = room;
            }
            Child* c = children_.data() + n.first_child;
            std::copy_backward(c + pos, c + n.child_count, c + n.child_count + 1);
            c[pos] = Child{d, id};
            ++n.child_count;
            break;
        }
    }
    nodes_.push_back(Node{text_.add(value), index});
}

std::uint64_t BkTree::insert_new(std::string_view value) {
    const std::uint64_t index = ledger_.take_next();
    place(value, index);
    return index;
}

// Pruning. For a true metric (levenshtein, hamming) everything under the child keyed g of
// a node at distance d from the query is at least |d - g| from the query. The restricted
// Damerau-Levenshtein distance (optimal string alignment) breaks the triangle inequality
// ("ca" -> "ac" -> "abc" is 1 + 1, "ca" -> "abc" is 3), so the usual bound would lose
// results; it lies between half the Levenshtein distance and that distance, which gives
// the looser bound ceil(max(g - 2d, d - 2g, 0) / 2).
std::uint64_t BkTree::lower_bound(std::uint64_t d, std::uint64_t g) const {
    if (kind_ != Kind::DamerauLevenshtein) return abs_diff(d, g);
    const std::uint64_t gap = std::max(sub_floor(g, add_sat(d, d)), sub_floor(d, add_sat(g, g)));
    return gap / 2 + gap % 2;
}

// The largest distance from the query at which a node whose keys reach top can still
// have a child within radius: beyond it the exact distance is not needed.
std::uint64_t BkTree::cutoff(std::uint64_t top, std::uint64_t radius) const {
    if (kind_ != Kind::DamerauLevenshtein) return add_sat(top, radius);
    return add_sat(add_sat(top, top), add_sat(radius, radius));
}

std::vector<BkMatch> BkTree::find_within(std::string_view query, std::uint64_t max_distance) const {
    std::vector<BkMatch> out;
    if (nodes_.empty()) return out;
    std::vector<std::uint64_t> stack{0};
    const parallel::Checkpoint checkpoint;
    while (!stack.empty()) {
        checkpoint.check();
        const Node& node = nodes_[stack.back()];
        stack.pop_back();
        const std::string_view value = value_of(node);
        const std::uint64_t d = bounded_distance(value, query, cutoff(top_key(node), max_distance));
        if (d <= max_distance && !ledger_.is_deleted(node.index))
            out.push_back(BkMatch{std::string(value), node.index, d});
        // The qualifying keys form one range, found by binary search.
        const std::uint64_t lo =
            kind_ == Kind::DamerauLevenshtein ? (sub_floor(d, add_sat(max_distance, max_distance)) + 1) / 2
                                              : sub_floor(d, max_distance);
        const auto kids = children_of(node);
        auto it = std::lower_bound(kids.begin(), kids.end(), lo,
                                   [](const Child& c, std::uint64_t k) { return c.key < k; });
        for (; it != kids.end() && lower_bound(d, it->key) <= max_distance; ++it)
            stack.push_back(it->node);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const BkMatch& a, const BkMatch& b) { return a.distance < b.distance; });
    return out;
}

std::vector<BkMatch> BkTree::find_nearest(std::string_view query, std::uint64_t k) const {
    std::vector<BkMatch> best;  // sorted by distance, equal distances in arrival order
    if (nodes_.empty() || k == 0) return best;
    std::uint64_t tau = kMax;
    auto full = [&] { return best.size() >= k; };
    // (node, lower bound of the distance of anything in its subtree)
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stack{{0, 0}};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> next;
    const parallel::Checkpoint checkpoint;
    while (!stack.empty()) {
        checkpoint.check();
        const auto [id, bound] = stack.back();
        stack.pop_back();
        // Nothing at distance tau or more can enter a full list.
        if (full() && bound >= tau) continue;
        const Node& node = nodes_[id];
        const std::string_view value = value_of(node);
        const std::uint64_t d = bounded_distance(value, query, cutoff(top_key(node), tau));
        if (!ledger_.is_deleted(node.index) && (!full() || d < tau)) {
            auto at = std::upper_bound(best.begin(), best.end(), d,
                                       [](std::uint64_t x, const BkMatch& m) { return x < m.distance; });
            best.insert(at, BkMatch{std::string(value), node.index, d});
            if (best.size() > k) best.pop_back();
            if (full()) tau = best.back().distance;
        }
        // The most promising children last on the stack: they tend to shrink tau soonest.
        next.clear();
        for (const Child& c : children_of(node)) {
            const std::uint64_t lb = lower_bound(d, c.key);
            if (!full() || lb < tau) next.emplace_back(c.node, lb);
        }
        std::stable_sort(next.begin(), next.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        stack.insert(stack.end(), next.begin(), next.end());
    }
    return best;
}

std::uint64_t BkTree::memory_usage() const {
    std::uint64_t total = 128 + ledger_.deleted_memory();
    for (const Node& n : nodes_) total += 96 + n.value.size + 104 * std::uint64_t{n.child_capacity};
    return total;
}

Status BkTree::encode(Encoder& e) const {
    e.boolean(!nodes_.empty());
    if (!nodes_.empty()) {
        auto header = [&](const Node& n) {
            e.str(value_of(n));
            e.u64(n.index);
            e.u64(n.child_count);
        };
        // (node, children written so far)
        std::vector<std::pair<std::uint64_t, std::size_t>> stack{{0, 0}};
        header(nodes_[0]);
        while (!stack.empty()) {
            auto& [id, done] = stack.back();
            const auto children = children_of(nodes_[id]);
            if (done == children.size()) {
                stack.pop_back();
                continue;
            }
            const Child c = children[done++];
            e.u64(c.key);
            header(nodes_[c.node]);
            stack.emplace_back(c.node, 0);
        }
    }
    if (auto s = e.metric(metric_); !s) return s;
    ledger_.encode_size(e);
    ledger_.encode_deleted(e);
    ledger_.encode_next_index(e);
    return ok_status();
}

namespace {

// Walks the nodes of a file, root first, checking the structure, and tells sink about
// each: node(value, index, child_count) with nodes numbered in file order, then
// link(parent, key, child) for every node but the root, and done(id) once all of a node's
// children are read.
std::uint64_t load_u64(const std::byte* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // little-endian host (see io/bytes.hpp)
}

template <class Sink>
Status walk_nodes(io::ByteReader& r, Sink& sink) {
    // This loop reads most of a file, so it reads raw bytes after one bounds check per
    // field group instead of going through ByteReader for each field.
    const std::byte* p = r.position();
    const std::byte* const end = p + r.remaining();
    // Children announced and not yet read: each takes kMinChildBytes at least, so all of
    // them together must fit in what is left. This bounds every reservation the sink
    // makes by the size of the data, however the counts nest.
    std::uint64_t pending = 0;
    std::uint64_t next_id = 0;
    auto header = [&]() -> Result<std::uint64_t> {
        if (end - p < 8) return io::ByteReader::end_of_file();
        const std::uint64_t len = load_u64(p);
        p += 8;
        if (len > static_cast<std::uint64_t>(end - p) || static_cast<std::uint64_t>(end - p) - len < 16)
            return io::ByteReader::end_of_file();
        const std::string_view value(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
        p += len;
        const std::uint64_t index = load_u64(p);
        const std::uint64_t count = load_u64(p + 8);
        p += 16;
        const std::uint64_t room = static_cast<std::uint64_t>(end - p) / kMinChildBytes;
        if (pending > room || count > room - pending || count > UINT32_MAX) {
            return io::ByteReader::failure("child count " + std::to_string(count) +
                                           " exceeds the remaining data");
        }
        pending += count;
        sink.node(value, index, count);
        ++next_id;
        return count;
    };
    // (node, children still to read)
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stack;
    auto root = header();
    if (!root) return std::move(root).error();
    stack.emplace_back(0, *root);
    while (!stack.empty()) {
        auto& [id, left] = stack.back();
        if (left == 0) {
            if (auto s = sink.done(id); !s) return s;
            stack.pop_back();
            continue;
        }
        --left;
        --pending;
        const std::uint64_t parent = id;
        if (end - p < 8) return io::ByteReader::end_of_file();
        const std::uint64_t key = load_u64(p);
        p += 8;
        const std::uint64_t child = next_id;
        auto count = header();
        if (!count) return std::move(count).error();
        sink.link(parent, key, child);
        stack.emplace_back(child, *count);
    }
    r = io::ByteReader(p, end);
    return ok_status();
}

}  // namespace

Result<BkTree> BkTree::decode(io::ByteReader& r) {
    auto has_root = read_option_tag(r);
    if (!has_root) return std::move(has_root).error();
    std::vector<Node> nodes;
    std::vector<Child> children;
    TextArena text;
    if (*has_root) {
        // One walk reads and checks the structure. The arrays are reserved from what the
        // remaining bytes can hold (a node other than the root takes kMinChildBytes at
        // least), so memory stays bounded by the file whatever its counts say, and pages
        // that are never written are never touched. A node's children collect on a stack
        // while their subtrees are read and move to the node's slot together when the
        // node is done, so the slots are filled in order.
        const std::uint64_t room = r.remaining();
        nodes.reserve(static_cast<std::size_t>(room / kMinChildBytes + 1));
        children.reserve(static_cast<std::size_t>(room / kMinChildBytes));
        text.reserve(static_cast<std::size_t>(room));
        struct Building {
            std::vector<Node>& nodes;
            std::vector<Child>& children;
            TextArena& text;
            std::vector<Child> pending{};
            void node(std::string_view value, std::uint64_t index, std::uint64_t count) {
                nodes.push_back(Node{text.add(value), index, 0, 0, static_cast<std::uint32_t>(count)});
            }
            void link(std::uint64_t, std::uint64_t key, std::uint64_t child) { pending.push_back(Child{key, child}); }
            Status done(std::uint64_t id) {
                Node& n = nodes[id];
                const std::size_t count = n.child_capacity;  // the walk read exactly that many
                n.first_child = children.size();
                n.child_count = static_cast<std::uint32_t>(count);
                const auto from = pending.end() - static_cast<std::ptrdiff_t>(count);
                children.insert(children.end(), from, pending.end());
                pending.erase(from, pending.end());
                const auto first = children.end() - static_cast<std::ptrdiff_t>(count);
                const auto last = children.end();
                auto by_key = [](const Child& a, const Child& b) { return a.key < b.key; };
                if (!std::is_sorted(first, last, by_key)) std::sort(first, last, by_key);
                auto same = [](const Child& a, const Child& b) { return a.key == b.key; };
                if (auto dup = std::adjacent_find(first, last, same); dup != last) {
                    return io::ByteReader::failure("two children at distance " + std::to_string(dup->key));
                }
                return ok_status();
            }
        } building{nodes, children, text};
        if (auto s = walk_nodes(r, building); !s) return std::move(s).error();
        if (auto s = check_utf8(text.all(), [&](auto&& each) {
                for (const Node& n : nodes) each(text.view(n.value));
            });
            !s) {
            return std::move(s).error();
        }
    }
    auto metric = read_metric(r);
    if (!metric) return std::move(metric).error();
    auto kind = kind_of(*metric);
    if (!kind) {
        return io::ByteReader::failure("the metric " + std::string(metric->name()) +
                                       " has no integer distance");
    }
    BkTree tree(std::move(metric).value(), *kind);
    tree.nodes_ = std::move(nodes);
    tree.children_ = std::move(children);
    tree.text_ = std::move(text);
    if (auto s = tree.ledger_.decode_size(r); !s) return std::move(s).error();
    if (auto s = tree.ledger_.decode_deleted(r); !s) return std::move(s).error();
    if (auto s = tree.ledger_.decode_next_index(r); !s) return std::move(s).error();
    const auto& stored = tree.nodes_;
    if (auto s = tree.ledger_.validate(stored.size(), [&](auto&& each) {
            for (const Node& n : stored) each(n.index);
        });
        !s) {
        return std::move(s).error();
    }
    return tree;
}

}  // namespace vorlith::index
