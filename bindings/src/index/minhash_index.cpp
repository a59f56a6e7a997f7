// PyMinHashIndex: the host face of index::MinHashIndex. Objects come from build() and
// load(); every method runs on the calling thread with the interpreter lock held (build
// computes its signatures on the worker pool).
#include "index/common.hpp"
#include "vorlith/index/minhash_index.hpp"

namespace vorlith::py {
namespace {

using vorlith::index::MinHashIndex;
using IndexObject = Boxed<MinHashIndex>;

// The class docstring, handed to ClassDef in class_def below.
constexpr char kClassDoc[] =
    "MinHash/LSH index for approximate nearest-neighbor search.\n\n"
    "Uses MinHash signatures and banding for efficient similarity search.";

constexpr char kBuildDoc[] =
    "build(strings, num_hashes=100, num_bands=20, shingle_size=3)\n--\n\n"
    "Build a new MinHash index from a list of strings.";
PyObject* build(Call& c) {
    // Arguments are read in signature order, which keeps Call::slot on its fast path. A null Got
    // means a host exception is already set, and returning nullptr passes it on.
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto num_hashes = c.u64("num_hashes");
    if (!num_hashes) return nullptr;
    auto num_bands = c.u64("num_bands");
    if (!num_bands) return nullptr;
    auto shingle_size = c.u64("shingle_size");
    if (!shingle_size) return nullptr;
    // The core build runs inside interruptible. Its error becomes ValueError through raise_error;
    // on success the index is moved into a new boxed host object.
    auto index = interruptible(
        [&] { return MinHashIndex::build(strings->views(), *num_hashes, *num_bands, *shingle_size); });
    if (!index) return raise_error(index.error());
    return IndexObject::wrap(std::move(index).value());
}

constexpr char kQueryDoc[] =
    "query($self, query, threshold=0.5)\n--\n\n"
    "Find all similar strings above the given threshold.\n\n"
    "Returns list of (index, value, estimated_similarity) tuples,\n"
    "sorted by descending similarity.";
PyObject* query(Call& c) {
    auto q = c.utf8("query");
    if (!q) return nullptr;
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    // Shared access is taken only after both arguments are converted, so a bad argument fails
    // before the gate is touched. It is held until return, which covers building the result list.
    SharedAccess access(IndexObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    auto matches = IndexObject::of(c.self())->get().query(*q, *threshold);
    // A core error from query raises ValueError, and no list is built.
    if (!matches) return raise_error(matches.error());
    return py_list(*matches, [](const index::MinHashMatch& m) -> PyObject* {
        // Ref owns the new str. Py_BuildValue's "O" takes its own reference, so the tuple keeps
        // the text after the Ref is released.
        Ref text = Ref::steal(py_str(m.value));
        if (!text) return nullptr;
        // "K" expects unsigned long long, hence the cast of the match index.
        return Py_BuildValue("(KOd)", static_cast<unsigned long long>(m.index), text.get(), m.similarity);
    });
}

constexpr char kInsertDoc[] =
    "insert($self, s)\n--\n\nInsert a new string and return its assigned index.";
PyObject* insert(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    // insert changes the index, so it needs exclusive access. Any other call still running on this
    // object makes it fail at once with RuntimeError.
    ExclusiveAccess access(IndexObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    auto index = IndexObject::of(c.self())->get().insert(*s);
    if (!index) return raise_error(index.error());
    return py_int(*index);
}

constexpr char kSaveDoc[] = "save($self, path)\n--\n\nSave the index to a file.";
// save and load use the shared index_host bodies, parameterised only by the boxed type and the
// core index type.
PyObject* save(Call& c) { return index_host::save<IndexObject>(c); }

constexpr char kLoadDoc[] = "load(path)\n--\n\nLoad an index from a file.";
PyObject* load(Call& c) { return index_host::load<IndexObject, MinHashIndex>(c); }

const Function kMethods[] = {
    VORLITH_STATIC(build, kBuildDoc),
    VORLITH_METHOD(query, kQueryDoc),
    VORLITH_METHOD(insert, kInsertDoc),
    index_host::remove_entry<IndexObject>(),
    index_host::memory_usage_entry<IndexObject>(),
    index_host::memory_usage_human_entry<IndexObject>(),
    VORLITH_METHOD(save, kSaveDoc),
    VORLITH_STATIC(load, kLoadDoc),
    VORLITH_PICKLE(index_host::encoded_state<IndexObject>,
                   (index_host::encoded_restore<IndexObject, MinHashIndex>)),
};

ClassDef class_def() {
    ClassDef def{"PyMinHashIndex", kClassDoc, kMethods, nullptr, nullptr, VORLITH_BOXED(MinHashIndex)};
    // Only the length hook is set; unlike PyNgramIndex and PyVpTree, this class gets no contains
    // slot.
    def.length = &index_host::length<IndexObject>;
    return def;
}
// A namespace-scope constant, so class_def() runs once during this file's static initialisation.
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
