// PyMmapNgramIndex: the host face of index::MmapNgramIndex, written once by
// build_and_save and read by open; read-only.
#include "index/common.hpp"
#include "vorlith/index/mmap_ngram.hpp"

namespace vorlith::py {
namespace {

using vorlith::index::IoError;
using vorlith::index::MmapNgramIndex;
using IndexObject = Boxed<MmapNgramIndex>;

PyObject* raise_io(const IoError& e) {
    PyErr_SetString(PyExc_ValueError, e.message.c_str());
    return nullptr;
}

constexpr char kClassDoc[] =
    "Memory-mapped N-gram index for datasets larger than RAM.\n\n"
    "Build an index once with `build_and_save()`, then open it with `open()`.\n"
    "Queries operate directly on memory-mapped data without loading the full\n"
    "index into the heap.";

constexpr char kBuildAndSaveDoc[] =
    "build_and_save(strings, n, path)\n--\n\nBuild an index from strings and save to a file.";
PyObject* build_and_save(Call& c) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto n = c.u64("n");
    if (!n) return nullptr;
    auto path = c.utf8("path");
    if (!path) return nullptr;
    const std::string target(*path);
    auto e = interruptible([&] { return MmapNgramIndex::build_and_save(strings->views(), *n, target); });
    if (e) return raise_io(*e);
    return py_none();
}

constexpr char kOpenDoc[] = "open(path)\n--\n\nOpen a memory-mapped index from a file.";
PyObject* open(Call& c) {
    auto path = c.utf8("path");
    if (!path) return nullptr;
    auto opened = MmapNgramIndex::open(std::string(*path));
    if (auto* e = std::get_if<IoError>(&opened)) return raise_io(*e);
    return IndexObject::wrap(std::get<MmapNgramIndex>(std::move(opened)));
}

constexpr char kSearchDoc[] =
    "search($self, query, threshold)\n--\n\n"
    "Find all strings sharing at least `threshold` n-grams with the query.";
PyObject* search(Call& c) { return index_host::query<IndexObject, &MmapNgramIndex::search>(c, "threshold"); }

constexpr char kSearchTopKDoc[] =
    "search_top_k($self, query, k)\n--\n\nFind the k strings sharing the most n-grams with the query.";
PyObject* search_top_k(Call& c) {
    return index_host::query<IndexObject, &MmapNgramIndex::search_top_k>(c, "k");
}

const Function kMethods[] = {
    VORLITH_STATIC(build_and_save, kBuildAndSaveDoc),
    VORLITH_STATIC(open, kOpenDoc),
    VORLITH_METHOD(search, kSearchDoc),
    VORLITH_METHOD(search_top_k, kSearchTopKDoc),
    index_host::memory_usage_entry<IndexObject>(),
    index_host::memory_usage_human_entry<IndexObject>(),
};

ClassDef class_def() {
    ClassDef def{"PyMmapNgramIndex", kClassDoc, kMethods, nullptr, nullptr, VORLITH_BOXED(MmapNgramIndex)};
    def.length = &index_host::length<IndexObject>;
    return def;
}
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
