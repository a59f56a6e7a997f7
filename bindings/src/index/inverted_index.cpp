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
PyObject* build(Call& c) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    auto name = c.utf8("tokenizer");
    if (!name) return nullptr;
    auto choice = vorlith::index::parse_index_tokenizer(*name);
    if (!choice.tokenizer) {
        PyErr_SetString(PyExc_ValueError, choice.error.c_str());
        return nullptr;
    }
    return IndexObject::wrap(InvertedIndex::build(strings->views(), *choice.tokenizer));
}

constexpr char kSearchDoc[] =
    "search($self, query, min_shared)\n--\n\n"
    "Search for records sharing at least min_shared tokens with query.";
PyObject* search(Call& c) { return index_host::query<IndexObject, &InvertedIndex::search>(c, "min_shared"); }

constexpr char kSearchTopKDoc[] =
    "search_top_k($self, query, k)\n--\n\nReturn top-k records by shared token count.";
PyObject* search_top_k(Call& c) { return index_host::query<IndexObject, &InvertedIndex::search_top_k>(c, "k"); }

constexpr char kVocabSizeDoc[] = "vocab_size($self)\n--\n\nNumber of unique tokens in the index.";
PyObject* vocab_size(Call& c) {
    SharedAccess access(IndexObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_int(IndexObject::of(c.self())->get().vocab_size());
}

const Function kMethods[] = {
    VORLITH_STATIC(build, kBuildDoc),
    VORLITH_METHOD(search, kSearchDoc),
    VORLITH_METHOD(search_top_k, kSearchTopKDoc),
    VORLITH_METHOD(vocab_size, kVocabSizeDoc),
};

ClassDef class_def() {
    ClassDef def{"PyInvertedIndex", kClassDoc, kMethods, nullptr, nullptr, VORLITH_BOXED(InvertedIndex)};
    def.length = &index_host::length<IndexObject>;
    return def;
}
const ClassTable kClass(class_def());

}  // namespace
}  // namespace vorlith::py
