// PyBkTree: the host face of index::BkTree. Objects come from build() and load(); every
// method runs on the calling thread with the interpreter lock held.
#include "index/common.hpp"
#include "vorlith/index/bk_tree.hpp"

namespace vorlith::py {
namespace {

using vorlith::index::BkTree;
using TreeObject = Boxed<BkTree>;

constexpr char kClassDoc[] =
    "BK-tree for efficient metric-space nearest-neighbor search.\n\n"
    "Only works with integer distance metrics (levenshtein, damerau_levenshtein, hamming).";

constexpr char kBuildDoc[] =
    "build(strings, metric)\n--\n\nBuild a new BK-tree from a list of strings.";
// The metric is resolved by name before building, so an unknown name raises without touching the
// strings. Any error that BkTree::build reports is raised through raise_error.
PyObject* build(Call& c) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto name = c.utf8("metric");
    if (!name) return nullptr;
    auto metric = metrics::metric_from_name(*name);
    if (!metric) return raise_error(metric.error());
    // The build runs under interruptible over views of strings, which stays alive until build
    // returns.
    auto tree = interruptible([&] { return BkTree::build(strings->views(), *metric); });
    if (!tree) return raise_error(tree.error());
    return TreeObject::wrap(std::move(tree).value());
}

constexpr char kFindWithinDoc[] =
    "find_within($self, query, max_distance)\n--\n\n"
    "Find all strings within max_distance of the query.\n\n"
    "Returns list of (value, index, distance) tuples.";
PyObject* find_within(Call& c) {
    // The radius is read with c.u64, so max_distance must be a non-negative integer. The query
    // runs under shared access.
    return index_host::query<TreeObject, &BkTree::find_within>(c, "max_distance");
}

constexpr char kFindNearestDoc[] =
    "find_nearest($self, query, k)\n--\n\n"
    "Find the k nearest neighbors.\n\n"
    "Returns list of (value, index, distance) tuples.";
PyObject* find_nearest(Call& c) {
    // k is read as an unsigned 64-bit count and handed to BkTree::find_nearest under shared
    // access.
    return index_host::query<TreeObject, &BkTree::find_nearest>(c, "k");
}

constexpr char kInsertDoc[] =
    "insert($self, s)\n--\n\nInsert a new string and return its assigned index.";
// Takes exclusive access and returns the index that insert_new assigns.
PyObject* insert(Call& c) { return index_host::insert<TreeObject>(c); }

constexpr char kSaveDoc[] = "save($self, path)\n--\n\nSave the BK-tree to a file.";
PyObject* save(Call& c) { return index_host::save<TreeObject>(c); }

constexpr char kLoadDoc[] = "load(path)\n--\n\nLoad a BK-tree from a file.";
// Static: there is no self and no gate, and errors from load_from_file are raised as they are.
PyObject* load(Call& c) { return index_host::load<TreeObject, BkTree>(c); }

// remove, memory_usage and memory_usage_human come from the shared index_host entries. Pickling
// stores the tree's encoded file bytes and restores them through decode_from_bytes.
const Function kMethods[] = {
    VORLITH_STATIC(build, kBuildDoc),
    VORLITH_METHOD(find_within, kFindWithinDoc),
    VORLITH_METHOD(find_nearest, kFindNearestDoc),
    VORLITH_METHOD(insert, kInsertDoc),
    index_host::remove_entry<TreeObject>(),
    index_host::memory_usage_entry<TreeObject>(),
    index_host::memory_usage_human_entry<TreeObject>(),
    VORLITH_METHOD(save, kSaveDoc),
    VORLITH_STATIC(load, kLoadDoc),
    VORLITH_PICKLE(index_host::encoded_state<TreeObject>,
                   (index_host::encoded_restore<TreeObject, BkTree>)),
};

ClassDef class_def() {
    // The two null entries take the place that PyBloomFilter fills with VORLITH_CONSTRUCTOR, so
    // objects come only from build, load or unpickling.
    ClassDef def{"PyBkTree", kClassDoc, kMethods, nullptr, nullptr, VORLITH_BOXED(BkTree)};
    def.length = &index_host::length<TreeObject>;
    // len() counts live entries, and `n in tree` tests an int index that is assigned and not
    // removed. Both run under shared access.
    def.slots = index_host::contains_slot<TreeObject>();
    return def;
}
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
