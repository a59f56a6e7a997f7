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
    // IoError is raised as ValueError, the same type that core errors get from raise_error.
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
    // The view is copied once into an owned std::string outside the lambda, which captures it by
    // reference.
    const std::string target(*path);
    auto e = interruptible([&] { return MmapNgramIndex::build_and_save(strings->views(), *n, target); });
    // The result is an optional-like IoError: a value means the build or write failed, and an
    // empty one means success, which returns None.
    if (e) return raise_io(*e);
    return py_none();
}

constexpr char kOpenDoc[] = "open(path)\n--\n\nOpen a memory-mapped index from a file.";
PyObject* open(Call& c) {
    auto path = c.utf8("path");
    if (!path) return nullptr;
    // open returns a variant of IoError or MmapNgramIndex. It runs directly on the calling thread,
    // without interruptible, and takes no gate because no object exists yet.
    auto opened = MmapNgramIndex::open(std::string(*path));
    if (auto* e = std::get_if<IoError>(&opened)) return raise_io(*e);
    return IndexObject::wrap(std::get<MmapNgramIndex>(std::move(opened)));
}

constexpr char kSearchDoc[] =
    "search($self, query, threshold)\n--\n\n"
    "Find all strings sharing at least `threshold` n-grams with the query.";
// search and search_top_k share index_host::query. They differ only in the core member called and
// in the name of the second parameter read.
PyObject* search(Call& c) { return index_host::query<IndexObject, &MmapNgramIndex::search>(c, "threshold"); }

constexpr char kSearchTopKDoc[] =
    "search_top_k($self, query, k)\n--\n\nFind the k strings sharing the most n-grams with the query.";
PyObject* search_top_k(Call& c) {
    return index_host::query<IndexObject, &MmapNgramIndex::search_top_k>(c, "k");
}

// Pickled as its image: the file's bytes, so that no path has to exist where it is
// unpickled.
PyObject* image_state(PyObject* self) {
    // The pickled state is a bytes copy of the index's whole image, so it needs no file where it
    // is restored.
    return shared_state<IndexObject>(self, [](const MmapNgramIndex& index) {
        const auto& image = index.image();
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(image.data()),
                                         static_cast<Py_ssize_t>(image.size()));
    });
}

PyObject* image_restore(PyObject* state) {
    // Only bytes is accepted as state; anything else goes to bad_state.
    if (!PyBytes_Check(state)) return bad_state("PyMmapNgramIndex");
    const auto* p = reinterpret_cast<const std::byte*>(PyBytes_AS_STRING(state));
    // The bytes are copied into a vector that from_image takes by value, so the index does not
    // depend on the state object's lifetime.
    auto opened = MmapNgramIndex::from_image(std::vector<std::byte>(p, p + PyBytes_GET_SIZE(state)));
    if (auto* e = std::get_if<IoError>(&opened)) return raise_io(*e);
    return IndexObject::wrap(std::get<MmapNgramIndex>(std::move(opened)));
}

// There are no insert, remove, save or load entries, which keeps the class read-only. Pickling
// uses the image pair instead of the shared encoded helpers.
const Function kMethods[] = {
    VORLITH_STATIC(build_and_save, kBuildAndSaveDoc),
    VORLITH_STATIC(open, kOpenDoc),
    VORLITH_METHOD(search, kSearchDoc),
    VORLITH_METHOD(search_top_k, kSearchTopKDoc),
    index_host::memory_usage_entry<IndexObject>(),
    index_host::memory_usage_human_entry<IndexObject>(),
    VORLITH_PICKLE(image_state, image_restore),
};

ClassDef class_def() {
    ClassDef def{"PyMmapNgramIndex", kClassDoc, kMethods, nullptr, nullptr, VORLITH_BOXED(MmapNgramIndex)};
    // As in PyMinHashIndex, only the length hook is set; no contains slot is added.
    def.length = &index_host::length<IndexObject>;
    return def;
}
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
