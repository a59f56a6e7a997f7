/*
 * Builds, searches, rebuilds and serialises a vantage-point tree of strings under a metric. Later
 * insertions wait in an unindexed buffer. Nodes sit in one vector in pre-order: root 0, and each
 * inside subtree comes before the outside one. Their strings share one text arena, and each node
 * carries an index that a ledger can mark deleted. Searches walk the tree with explicit stacks,
 * pruning by the triangle inequality, then scan the buffer; deleted entries keep routing until
 * rebuild drops them. encode writes nodes root first with a presence tag per child, and decode
 * reads the same order back before checking UTF-8 and the ledger.
 */
#include "vorlith/index/vp_tree.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vorlith/parallel/stop.hpp"

namespace vorlith::index {

namespace {

// The complement of distance_less with the arguments swapped, so equal distances count as within a
// bound, consistently with the sort order.
bool distance_le(double a, double b) noexcept { return !distance_less(b, a); }

void sort_by_distance(std::vector<VpMatch>& v) {
    // Stable, so matches at equal distance keep the order in which they were found.
    std::stable_sort(v.begin(), v.end(), [](const VpMatch& a, const VpMatch& b) {
        return distance_less(a.distance, b.distance);
    });
}

// A buffer entry: a string length and an index at least.
constexpr std::size_t kMinBufferEntryBytes = 16;
// A node's value length, index and threshold.
constexpr std::uint64_t kMinNodeBytes = 24;

}  // namespace

// Indexes are the positions in strings. The ledger is set up for strings.size() entries only after
// the nodes are built; build_nodes does not consult it.
VpTree VpTree::build(std::span<const std::string_view> strings, metrics::Metric metric) {
    VpTree tree(std::move(metric));
    std::size_t bytes = 0;
    for (std::string_view s : strings) bytes += s.size();
    // Reserved to the total length so the adds below need no regrowth; build_nodes copies the
    // strings once more in node order.
    tree.text_.reserve(bytes);
    std::vector<Item> items;
    items.reserve(strings.size());
    for (std::size_t i = 0; i < strings.size(); ++i) items.push_back(Item{tree.text_.add(strings[i]), i});
    tree.build_nodes(items);
    tree.ledger_ = Ledger::of_count(strings.size());
    return tree;
}

void VpTree::build_nodes(std::vector<Item>& items) {
    // Needed because the arena is replaced at the end: a buffered item's span would still point
    // into the discarded text.
    VORLITH_CHECK(buffer_.empty(), "VP-tree rebuilt with a non-empty buffer");
    nodes_.clear();
    nodes_.reserve(items.size());
    struct Range {
        std::size_t lo, hi;        // items[lo, hi), the vantage point last
        std::uint64_t parent;      // kNone for the root
        bool inside;
    };
    std::vector<Range> work;
    // An empty input leaves nodes_ empty, which every search and encode treats as no tree.
    if (!items.empty()) work.push_back(Range{0, items.size(), kNone, true});
    std::vector<std::pair<double, std::size_t>> order;
    std::vector<Item> sorted;
    // A step measures a whole range against its vantage point: each looks at the clock.
    parallel::StopScope* const scope = parallel::StopScope::current();
    while (!work.empty()) {
        if (scope != nullptr) scope->check_due();
        const Range r = work.back();
        work.pop_back();
        // Ids are given in pop order, and the inside range is pushed last so it is popped next,
        // which numbers the nodes in pre-order, inside before outside.
        const std::uint64_t id = nodes_.size();
        if (r.parent != kNone) (r.inside ? nodes_[r.parent].inside : nodes_[r.parent].outside) = id;
        // The vantage point is the range's last item; after a split, that is the item of each
        // child range farthest from the parent's vantage point.
        const Item vantage = items[r.hi - 1];
        const std::size_t m = r.hi - 1 - r.lo;
        // A single item becomes a leaf with threshold 0.0 and no children.
        if (m == 0) {
            nodes_.push_back(Node{vantage.value, vantage.index, 0.0});
            continue;
        }
        order.clear();
        const std::string_view v = view(vantage.value);
        for (std::size_t i = r.lo; i < r.hi - 1; ++i) order.emplace_back(dist(v, view(items[i].value)), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
            return distance_less(a.first, b.first);
        });
        // mu is the median distance. For m = 4 with distances 1, 2, 2, 5, order[2] gives mu = 2
        // and split becomes 3: three items go inside, the one at 5 outside.
        const double mu = order[m / 2].first;
        // Sorted, so the items at distance <= mu come first.
        std::size_t split = 0;
        while (split < m && distance_le(order[split].first, mu)) ++split;
        sorted.clear();
        for (const auto& [d, i] : order) sorted.push_back(items[i]);
        // Writes the other items back in ascending distance, so inside items occupy [lo, mid) and
        // outside ones [mid, hi - 1); the vantage point stays at hi - 1.
        std::copy(sorted.begin(), sorted.end(), items.begin() + static_cast<std::ptrdiff_t>(r.lo));
        nodes_.push_back(Node{vantage.value, vantage.index, mu});
        const std::size_t mid = r.lo + split;
        // An empty side gets no range, and the parent's link for it keeps kNone.
        if (mid < r.hi - 1) work.push_back(Range{mid, r.hi - 1, id, false});
        if (split > 0) work.push_back(Range{r.lo, mid, id, true});
    }
    // The strings move to a fresh arena in node order (the order of a save and of most
    // searches), which also drops those of removed entries. The buffer is empty here.
    TextArena text;
    text.reserve(text_.all().size());
    for (Node& n : nodes_) n.value = text.add(view(n.value));
    text_ = std::move(text);
}

std::uint64_t VpTree::insert_new(std::string_view value) {
    // The item is only scanned linearly by searches until rebuild moves it into the tree.
    const std::uint64_t index = ledger_.take_next();
    buffer_.push_back(Item{text_.add(value), index});
    return index;
}

std::vector<VpMatch> VpTree::find_within(std::string_view query, double max_distance) const {
    std::vector<VpMatch> out;
    std::vector<std::uint64_t> stack;
    if (!nodes_.empty()) stack.push_back(0);
    const parallel::Checkpoint checkpoint;
    while (!stack.empty()) {
        checkpoint.check();
        const Node& node = nodes_[stack.back()];
        stack.pop_back();
        const std::string_view value = view(node.value);
        const double d = dist(value, query);
        // Deleted entries are still measured and still steer the pruning; they are only left out
        // of the result.
        if (distance_le(d, max_distance) && !ledger_.is_deleted(node.index))
            out.push_back(VpMatch{std::string(value), node.index, d});
        const double mu = node.threshold;
        // Pushed outside first, so the inside subtree is searched first (pre-order).
        if (node.outside != kNone && distance_less(mu, d + max_distance)) stack.push_back(node.outside);
        // Inside items lie within mu, so one needs d - max_distance <= mu. With d = 5,
        // max_distance = 1, mu = 3 the inside is skipped (5 > 4) and the outside visited (3 < 6).
        if (node.inside != kNone && distance_le(d, max_distance + mu)) stack.push_back(node.inside);
    }
    // The buffer has no structure, so every live item is measured.
    for (const Item& item : buffer_) {
        if (ledger_.is_deleted(item.index)) continue;
        const double d = dist(view(item.value), query);
        if (distance_le(d, max_distance)) out.push_back(VpMatch{std::string(view(item.value)), item.index, d});
    }
    // Ties keep tree matches in visit order ahead of buffer matches.
    sort_by_distance(out);
    return out;
}

void VpTree::offer(std::vector<VpMatch>& best, std::uint64_t k, std::string_view value,
                   std::uint64_t index, double d) {
    const bool full = best.size() >= k;
    // Once full, a candidate must be strictly nearer than the current k-th; at an equal distance
    // the earlier one stays.
    if (full && !distance_less(d, best.back().distance)) return;
    // upper_bound places d after equal distances, keeping best ascending. With k = 2 and best {1,
    // 3}, d = 2 gives {1, 2, 3}, then 3 is dropped.
    auto at = std::upper_bound(best.begin(), best.end(), d, [](double x, const VpMatch& m) {
        return distance_less(x, m.distance);
    });
    best.insert(at, VpMatch{std::string(value), index, d});
    if (best.size() > k) best.pop_back();
}

std::vector<VpMatch> VpTree::find_nearest(std::string_view query, std::uint64_t k) const {
    std::vector<VpMatch> best;
    if (k == 0) return best;
    auto tau = [&] {
        // Infinite until k candidates are held, so nothing is pruned before then; afterwards the
        // k-th distance is the search radius.
        return best.size() >= k ? best.back().distance : std::numeric_limits<double>::infinity();
    };
    // A visit of a node, or the test of a node's outside child once its inside subtree
    // is done (with the radius as it is then).
    struct Frame {
        std::uint64_t node;
        bool outside_check;
        double d;
    };
    std::vector<Frame> stack;
    if (!nodes_.empty()) stack.push_back(Frame{0, false, 0.0});
    const parallel::Checkpoint checkpoint;
    while (!stack.empty()) {
        checkpoint.check();
        const Frame f = stack.back();
        stack.pop_back();
        const Node& node = nodes_[f.node];
        if (f.outside_check) {
            // Tested only after the inside subtree, so a radius that has shrunk meanwhile can
            // prune the outside subtree; f.d is this node's distance to the query.
            if (distance_less(node.threshold, f.d + tau())) stack.push_back(Frame{node.outside, false, 0.0});
            continue;
        }
        const std::string_view value = view(node.value);
        const double d = dist(value, query);
        if (!ledger_.is_deleted(node.index)) offer(best, k, value, node.index, d);
        // Pushed before the inside child, so it is popped only once that whole subtree is done.
        if (node.outside != kNone) stack.push_back(Frame{f.node, true, d});
        // The inside test uses the radius as it stands on reaching this node.
        if (node.inside != kNone && distance_le(d, node.threshold + tau()))
            stack.push_back(Frame{node.inside, false, 0.0});
    }
    for (const Item& item : buffer_) {
        if (!ledger_.is_deleted(item.index))
            offer(best, k, view(item.value), item.index, dist(view(item.value), query));
    }
    // best is already ascending and holds at most k entries, fewer when fewer live entries exist.
    return best;
}

void VpTree::rebuild() {
    std::vector<Item> items;
    // Drops deleted indexes; the spans still point into the current arena, which build_nodes
    // copies from before replacing it.
    auto keep = [&](const TextSpan& value, std::uint64_t index) {
        if (!ledger_.is_deleted(index)) items.push_back(Item{value, index});
    };
    std::vector<std::uint64_t> stack;
    if (!nodes_.empty()) stack.push_back(0);
    // Pre-order walk, inside first, collecting every node's item.
    while (!stack.empty()) {
        const Node& node = nodes_[stack.back()];
        stack.pop_back();
        keep(node.value, node.index);
        if (node.outside != kNone) stack.push_back(node.outside);
        if (node.inside != kNone) stack.push_back(node.inside);
    }
    for (const Item& item : buffer_) keep(item.value, item.index);
    // Emptied before build_nodes, which requires an empty buffer; the buffered items are already
    // in items.
    buffer_.clear();
    std::vector<std::uint64_t> kept;
    kept.reserve(items.size());
    // The surviving indexes are taken before build_nodes reorders items.
    for (const Item& item : items) kept.push_back(item.index);
    // The old nodes are gone by now: a stop request must not cut the new ones short.
    parallel::StopToken never;
    const parallel::StopScope uninterrupted(never);
    build_nodes(items);
    ledger_.reset_after_rebuild(kept);
}

std::uint64_t VpTree::memory_usage() const {
    // An estimate: fixed charges for the tree, each node and each buffered item, plus every
    // string's bytes and the ledger's deleted set.
    std::uint64_t total = 152 + ledger_.deleted_memory();
    for (const Node& n : nodes_) total += 56 + n.value.size;
    for (const Item& i : buffer_) total += 32 + i.value.size;
    return total;
}

std::optional<VpTree::RootView> VpTree::root() const {
    if (nodes_.empty()) return std::nullopt;
    const Node& n = nodes_[0];
    return RootView{view(n.value), n.index, n.threshold, n.inside != kNone, n.outside != kNone};
}

// Field order: root flag, nodes, metric, ledger size and deleted set, buffer count and entries,
// then the ledger's next index. decode reads them in exactly this order.
Status VpTree::encode(Encoder& e) const {
    e.boolean(!nodes_.empty());
    if (!nodes_.empty()) {
        auto header = [&](const Node& n) {
            e.str(view(n.value));
            e.u64(n.index);
            e.f64(n.threshold);
        };
        // (node, 0: inside next, 1: outside next, 2: done)
        std::vector<std::pair<std::uint64_t, int>> stack{{0, 0}};
        header(nodes_[0]);
        while (!stack.empty()) {
            auto& [id, state] = stack.back();
            if (state == 2) {
                stack.pop_back();
                continue;
            }
            const std::uint64_t child = state == 0 ? nodes_[id].inside : nodes_[id].outside;
            // Advanced before emplace_back, since that can reallocate the stack that id and state
            // refer to.
            ++state;
            e.boolean(child != kNone);
            if (child != kNone) {
                header(nodes_[child]);
                stack.emplace_back(child, 0);
            }
        }
    }
    if (auto s = e.metric(metric_); !s) return s;
    ledger_.encode_size(e);
    ledger_.encode_deleted(e);
    e.u64(buffer_.size());
    for (const Item& item : buffer_) {
        e.str(view(item.value));
        e.u64(item.index);
    }
    ledger_.encode_next_index(e);
    return ok_status();
}

namespace {

// Walks the nodes of a file, root first, checking the structure, and tells sink about
// each: node(value, index, threshold) with nodes numbered in file order, and
// link(parent, inside, child) for every node but the root. The loop reads raw bytes
// after one bounds check per field group: it reads most of a file.
template <class Sink>
Status walk_nodes(io::ByteReader& r, Sink& sink) {
    const std::byte* p = r.position();
    const std::byte* const end = p + r.remaining();
    std::uint64_t next_id = 0;
    auto header = [&]() -> Status {
        // A header is an 8-byte length, the string bytes, an 8-byte index and an 8-byte threshold,
        // each number copied by memcpy in host byte order.
        if (end - p < 8) return io::ByteReader::end_of_file();
        std::uint64_t len;
        std::memcpy(&len, p, 8);
        p += 8;
        // Two comparisons rather than len + 16 > remaining, so a huge len cannot wrap around and
        // pass.
        if (len > static_cast<std::uint64_t>(end - p) || static_cast<std::uint64_t>(end - p) - len < 16)
            return io::ByteReader::end_of_file();
        // The view points into the reader's bytes, so the sink must copy it; UTF-8 is not checked
        // here.
        const std::string_view value(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
        p += len;
        std::uint64_t index;
        double threshold;
        std::memcpy(&index, p, 8);
        std::memcpy(&threshold, p + 8, 8);
        p += 16;
        sink.node(value, index, threshold);
        ++next_id;
        return ok_status();
    };
    if (auto s = header(); !s) return s;
    // (node, 0: inside tag next, 1: outside tag next, 2: done)
    std::vector<std::pair<std::uint64_t, int>> stack{{0, 0}};
    while (!stack.empty()) {
        // Copied by value because emplace_back below can reallocate the stack; state is taken
        // before the increment, so 0 means the inside tag.
        const auto [id, state] = stack.back();
        if (state == 2) {
            stack.pop_back();
            continue;
        }
        ++stack.back().second;
        if (p == end) return io::ByteReader::end_of_file();
        const auto tag = static_cast<unsigned char>(*p++);
        if (tag > 1) return io::ByteReader::failure("tag for enum is not valid, found " + std::to_string(tag));
        if (tag == 0) continue;
        // Nodes are numbered in file order, so the child's id is next_id before header increments
        // it.
        const std::uint64_t child = next_id;
        if (auto s = header(); !s) return s;
        sink.link(id, state == 0, child);
        stack.emplace_back(child, 0);
    }
    // The raw reads did not move the reader, so it is reset to the unread rest.
    r = io::ByteReader(p, end);
    return ok_status();
}

}  // namespace

Result<VpTree> VpTree::decode(io::ByteReader& r) {
    std::vector<Node> nodes;
    TextArena text;
    auto has_root = read_option_tag(r);
    if (!has_root) return std::move(has_root).error();
    if (*has_root) {
        // One walk reads and checks the structure. The arrays are reserved from what the
        // remaining bytes can hold (a node takes kMinNodeBytes at least), so memory stays
        // bounded by the file, and pages that are never written are never touched.
        const std::uint64_t room = r.remaining();
        // With 100 bytes left, at most 100 / 24 + 1 = 5 nodes are reserved; the + 1 keeps the
        // reserve nonzero.
        nodes.reserve(static_cast<std::size_t>(room / kMinNodeBytes + 1));
        text.reserve(static_cast<std::size_t>(room));
        struct Building {
            std::vector<Node>& nodes;
            TextArena& text;
            void node(std::string_view value, std::uint64_t index, double threshold) {
                nodes.push_back(Node{text.add(value), index, threshold});
            }
            void link(std::uint64_t parent, bool inside, std::uint64_t child) {
                (inside ? nodes[parent].inside : nodes[parent].outside) = child;
            }
        } building{nodes, text};
        if (auto s = walk_nodes(r, building); !s) return std::move(s).error();
    }
    auto metric = read_metric(r);
    if (!metric) return std::move(metric).error();
    VpTree tree(std::move(metric).value());
    tree.nodes_ = std::move(nodes);
    tree.text_ = std::move(text);
    if (auto s = tree.ledger_.decode_size(r); !s) return std::move(s).error();
    if (auto s = tree.ledger_.decode_deleted(r); !s) return std::move(s).error();
    // Read with the smallest size a buffer entry can take.
    auto count = read_count(r, kMinBufferEntryBytes);
    if (!count) return std::move(count).error();
    tree.buffer_.reserve(static_cast<std::size_t>(*count));
    for (std::uint64_t i = 0; i < *count; ++i) {
        // Utf8::Later defers the UTF-8 check to the single pass below over the whole arena.
        auto value = read_str_view(r, Utf8::Later);
        if (!value) return std::move(value).error();
        auto index = r.u64();
        if (!index) return std::move(index).error();
        tree.buffer_.push_back(Item{tree.text_.add(*value), *index});
    }
    if (auto s = tree.ledger_.decode_next_index(r); !s) return std::move(s).error();
    // One pass over the arena checks node and buffer strings alike; the callback supplies each
    // string's bounds.
    if (auto s = check_utf8(tree.text_.all(), [&](auto&& each) {
            for (const Node& n : tree.nodes_) each(tree.view(n.value));
            for (const Item& i : tree.buffer_) each(tree.view(i.value));
        });
        !s) {
        return std::move(s).error();
    }
    // Checks the ledger against the total entry count and every index, tree and buffer together.
    if (auto s = tree.ledger_.validate(tree.nodes_.size() + tree.buffer_.size(), [&](auto&& each) {
            for (const Node& n : tree.nodes_) each(n.index);
            for (const Item& i : tree.buffer_) each(i.index);
        });
        !s) {
        return std::move(s).error();
    }
    return tree;
}

}  // namespace vorlith::index
