// PyVpTree: the host face of index::VpTree. Objects come from build() and load(); every
// method runs on the calling thread with the interpreter lock held.
#include "index/common.hpp"
#include "vorlith/index/vp_tree.hpp"

namespace vorlith::py {
namespace {

using vorlith::index::VpTree;
using TreeObject = Boxed<VpTree>;

// The class docstring, handed to ClassDef in class_def below.
constexpr char kClassDoc[] =
    "Vantage-point tree for efficient nearest-neighbor search.\n\n"
    "Works with any similarity metric (unlike BK-tree which requires integer distances).";

constexpr char kBuildDoc[] =
    "build(strings, metric)\n--\n\nBuild a VP-tree from a list of strings.";
PyObject* build(Call& c) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto name = c.utf8("metric");
    if (!name) return nullptr;
    // The metric name is resolved before any tree work. An unknown name raises ValueError through
    // raise_error, and build never runs.
    auto metric = metrics::metric_from_name(*name);
    if (!metric) return raise_error(metric.error());
    // The resolved metric is moved into the core build, which runs inside interruptible and whose
    // result is wrapped without an error branch.
    return TreeObject::wrap(interruptible([&] { return VpTree::build(strings->views(), std::move(metric).value()); }));
}

constexpr char kFindWithinDoc[] =
    "find_within($self, query, max_distance)\n--\n\n"
    "Find all strings within max_distance (dissimilarity) of the query.";
// The float variant of find_within is used because the tree's distances come from a similarity
// metric rather than being integers.
PyObject* find_within(Call& c) { return index_host::find_within_float<TreeObject>(c); }

constexpr char kFindNearestDoc[] =
    "find_nearest($self, query, k)\n--\n\n"
    "Find the k nearest neighbors of the query.";
PyObject* find_nearest(Call& c) {
    // Nearest-neighbour search shares index_host::query with the n-gram classes, reading its count
    // from the parameter "k".
    return index_host::query<TreeObject, &VpTree::find_nearest>(c, "k");
}

constexpr char kInsertDoc[] =
    "insert($self, s)\n--\n\nInsert a new string into the buffer and return its assigned index.";
// Inserted strings go to a buffer, per the docstring, until rebuild merges them into the tree.
PyObject* insert(Call& c) { return index_host::insert<TreeObject>(c); }

constexpr char kRebuildDoc[] =
    "rebuild($self)\n--\n\n"
    "Rebuild the tree, consolidating buffer items and removing deleted entries.";
PyObject* rebuild(Call& c) {
    // rebuild rewrites the tree, so it needs exclusive access. A call still running on the same
    // object makes it fail at once rather than wait.
    ExclusiveAccess access(TreeObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    // The core rebuild returns nothing to check. Anything it throws is caught by the boundary that
    // wraps every entry point.
    TreeObject::of(c.self())->get().rebuild();
    return py_none();
}

constexpr char kSaveDoc[] = "save($self, path)\n--\n\nSave the VP-tree to a file.";
PyObject* save(Call& c) { return index_host::save<TreeObject>(c); }

constexpr char kLoadDoc[] = "load(path)\n--\n\nLoad a VP-tree from a file.";
PyObject* load(Call& c) { return index_host::load<TreeObject, VpTree>(c); }

// The table combines the shared remove, memory and pickling entries with the tree's own rebuild.
const Function kMethods[] = {
    VORLITH_STATIC(build, kBuildDoc),
    VORLITH_METHOD(find_within, kFindWithinDoc),
    VORLITH_METHOD(find_nearest, kFindNearestDoc),
    VORLITH_METHOD(insert, kInsertDoc),
    index_host::remove_entry<TreeObject>(),
    VORLITH_METHOD(rebuild, kRebuildDoc),
    index_host::memory_usage_entry<TreeObject>(),
    index_host::memory_usage_human_entry<TreeObject>(),
    VORLITH_METHOD(save, kSaveDoc),
    VORLITH_STATIC(load, kLoadDoc),
    VORLITH_PICKLE(index_host::encoded_state<TreeObject>,
                   (index_host::encoded_restore<TreeObject, VpTree>)),
};

ClassDef class_def() {
    ClassDef def{"PyVpTree", kClassDoc, kMethods, nullptr, nullptr, VORLITH_BOXED(VpTree)};
    def.length = &index_host::length<TreeObject>;
    // Like PyNgramIndex, the class gets both the length hook and the shared contains slot.
    def.slots = index_host::contains_slot<TreeObject>();
    return def;
}
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
