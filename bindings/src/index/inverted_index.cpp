// PyInvertedIndex: the host face of index::InvertedIndex, built once and read-only.
#include "index/common.hpp"
#include "vorlith/index/inverted_index.hpp"

namespace vorlith::py {
namespace {

using vorlith::index::InvertedIndex;
using IndexObject = Boxed<InvertedIndex>;

constexpr char kClassDoc[] = "Inverted index for token-based candidate retrieval.";

constexpr char kBuildDoc[] =
    "build(strings, tokenizer=\"whitespace\")\n--\n\n"
    "Build an inverted index from strings.\n\n"
    "Parameters\n----------\nstrings : list of str\n    Strings to index.\n"
    "tokenizer : str\n    Tokenization method: \"whitespace\" or \"ngram:N\" (e.g. \"ngram:2\").";
// The strings are converted before the tokenizer name, so a bad list raises first.
PyObject* build(Call& c) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto name = c.utf8("tokenizer");
    if (!name) return nullptr;
    auto choice = vorlith::index::parse_index_tokenizer(*name);
    // parse_index_tokenizer reports failure as an empty tokenizer plus an error text, and that
    // text becomes the ValueError message.
    if (!choice.tokenizer) {
        PyErr_SetString(PyExc_ValueError, choice.error.c_str());
        return nullptr;
    }
    // Unlike BkTree::build, this build cannot fail here and does not run under interruptible.
    return IndexObject::wrap(InvertedIndex::build(strings->views(), *choice.tokenizer));
}

constexpr char kSearchDoc[] =
    "search($self, query, min_shared)\n--\n\n"
    "Search for records sharing at least min_shared tokens with query.";
// min_shared is read as an unsigned 64-bit count and handed to InvertedIndex::search under shared
// access.
PyObject* search(Call& c) { return index_host::query<IndexObject, &InvertedIndex::search>(c, "min_shared"); }

constexpr char kSearchTopKDoc[] =
    "search_top_k($self, query, k)\n--\n\nReturn top-k records by shared token count.";
PyObject* search_top_k(Call& c) { return index_host::query<IndexObject, &InvertedIndex::search_top_k>(c, "k"); }

constexpr char kVocabSizeDoc[] = "vocab_size($self)\n--\n\nNumber of unique tokens in the index.";
PyObject* vocab_size(Call& c) {
    SharedAccess access(IndexObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    // Reads the token count under shared access and returns it as an int.
    return py_int(IndexObject::of(c.self())->get().vocab_size());
}

// Pickled as what build was given: the strings and the tokenizer's name.
PyObject* build_state(PyObject* self) {
    return shared_state<IndexObject>(self, [](const InvertedIndex& index) -> PyObject* {
        // The list is sized up front and filled slot by slot. PyList_SET_ITEM steals s, so on an
        // early return the unfilled slots stay NULL, and dropping the Ref frees the list.
        Ref strings = Ref::steal(PyList_New(static_cast<Py_ssize_t>(index.size())));
        if (!strings) return nullptr;
        for (std::uint64_t i = 0; i < index.size(); ++i) {
            PyObject* s = py_str(index.string_at(i));
            if (s == nullptr) return nullptr;
            PyList_SET_ITEM(strings.get(), static_cast<Py_ssize_t>(i), s);
        }
        const auto tokenizer = index.tokenizer();
        // This rebuilds the argument that build accepts: Whitespace gives "whitespace", and
        // otherwise n = 3 gives "ngram:3", which build_restore hands back to
        // parse_index_tokenizer.
        const std::string name = tokenizer.kind == vorlith::index::IndexTokenizer::Kind::Whitespace
                                     ? std::string("whitespace")
                                     : "ngram:" + std::to_string(tokenizer.n);
        // The "s" format copies the characters, so the temporary name can go away after this call.
        return Py_BuildValue("(Os)", strings.get(), name.c_str());
    });
}

PyObject* build_restore(PyObject* state) {
    PyObject* strings_obj = nullptr;
    const char* name = nullptr;
    // "Os" requires the second item to be a str; name borrows its text from the tuple, which lives
    // for the whole call.
    if (!PyTuple_Check(state) || !PyArg_ParseTuple(state, "Os", &strings_obj, &name))
        return bad_state("PyInvertedIndex");
    auto strings = StrList::from_host(strings_obj);
    // Every malformed part of the state ends in bad_state: the tuple shape, the string list and
    // the tokenizer name.
    if (!strings) return bad_state("PyInvertedIndex");
    auto choice = vorlith::index::parse_index_tokenizer(name);
    if (!choice.tokenizer) return bad_state("PyInvertedIndex");
    // Unpickling rebuilds the whole index from the strings rather than decoding stored postings.
    return IndexObject::wrap(InvertedIndex::build(strings->views(), *choice.tokenizer));
}

// There is no insert, remove, save or load, so the index stays exactly as build made it.
const Function kMethods[] = {
    VORLITH_STATIC(build, kBuildDoc),
    VORLITH_METHOD(search, kSearchDoc),
    VORLITH_METHOD(search_top_k, kSearchTopKDoc),
    VORLITH_METHOD(vocab_size, kVocabSizeDoc),
    VORLITH_PICKLE(build_state, build_restore),
};

ClassDef class_def() {
    ClassDef def{"PyInvertedIndex", kClassDoc, kMethods, nullptr, nullptr, VORLITH_BOXED(InvertedIndex)};
    // len() comes from the shared helper, but no `in` slot is installed, unlike PyBkTree.
    def.length = &index_host::length<IndexObject>;
    return def;
}
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
