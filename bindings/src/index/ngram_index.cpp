// PyNgramIndex: the host face of index::NgramIndex. Objects come from build() and load();
// every method runs on the calling thread with the interpreter lock held.
#include "index/common.hpp"
#include "vorlith/index/ngram_index.hpp"

namespace vorlith::py {
namespace {

using vorlith::index::NgramIndex;
using IndexObject = Boxed<NgramIndex>;

constexpr char kClassDoc[] =
    "Inverted n-gram index for fast approximate string matching.\n\n"
    "Maps character n-grams to candidate strings. Useful for quickly finding\n"
    "strings that share many n-grams with a query.";

constexpr char kBuildDoc[] = "build(strings, n)\n--\n\nBuild an n-gram index from a list of strings.";
PyObject* build(Call& c) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto n = c.u64("n");
    if (!n) return nullptr;
    // The value from NgramIndex::build goes straight to wrap, with no error branch; only
    // exceptions caught at the boundary can stop it.
    return IndexObject::wrap(interruptible([&] { return NgramIndex::build(strings->views(), *n); }));
}

constexpr char kSearchDoc[] =
    "search($self, query, threshold)\n--\n\n"
    "Find all strings sharing at least `threshold` n-grams with the query.";
// The quoted string names the second parameter that index_host::query reads; "threshold" here, "k"
// for search_top_k.
PyObject* search(Call& c) { return index_host::query<IndexObject, &NgramIndex::search>(c, "threshold"); }

constexpr char kSearchTopKDoc[] =
    "search_top_k($self, query, k)\n--\n\nFind the k strings sharing the most n-grams with the query.";
PyObject* search_top_k(Call& c) { return index_host::query<IndexObject, &NgramIndex::search_top_k>(c, "k"); }

constexpr char kInsertDoc[] =
    "insert($self, s)\n--\n\nInsert a new string and return its assigned index.";
// Unlike PyMinHashIndex, insert uses the shared index_host body rather than writing out its own
// gate and error handling.
PyObject* insert(Call& c) { return index_host::insert<IndexObject>(c); }

constexpr char kSaveDoc[] = "save($self, path)\n--\n\nSave the n-gram index to a file.";
PyObject* save(Call& c) { return index_host::save<IndexObject>(c); }

constexpr char kLoadDoc[] = "load(path)\n--\n\nLoad an n-gram index from a file.";
PyObject* load(Call& c) { return index_host::load<IndexObject, NgramIndex>(c); }

// The table includes remove_entry, so entries can be deleted from outside as well as inserted.
const Function kMethods[] = {
    VORLITH_STATIC(build, kBuildDoc),
    VORLITH_METHOD(search, kSearchDoc),
    VORLITH_METHOD(search_top_k, kSearchTopKDoc),
    VORLITH_METHOD(insert, kInsertDoc),
    index_host::remove_entry<IndexObject>(),
    index_host::memory_usage_entry<IndexObject>(),
    index_host::memory_usage_human_entry<IndexObject>(),
    VORLITH_METHOD(save, kSaveDoc),
    VORLITH_STATIC(load, kLoadDoc),
    VORLITH_PICKLE(index_host::encoded_state<IndexObject>,
                   (index_host::encoded_restore<IndexObject, NgramIndex>)),
};

ClassDef class_def() {
    ClassDef def{"PyNgramIndex", kClassDoc, kMethods, nullptr, nullptr, VORLITH_BOXED(NgramIndex)};
    def.length = &index_host::length<IndexObject>;
    // The shared contains slot is installed through slots, on top of the length hook.
    def.slots = index_host::contains_slot<IndexObject>();
    return def;
}
// class_def() is evaluated once, at this file's static initialisation.
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
