// Host functions of the tokenisers. The batch forms copy their strings, release the
// interpreter lock while the pool tokenises them, and return one list per input
// string in input order.
#include "kit/kit.hpp"
#include "vorlith/preprocess/tokenize.hpp"

namespace vorlith::py {
namespace {

namespace pp = vorlith::preprocess;

// Converts the nested result. The outer list keeps the order of the inner vectors, and each inner
// vector becomes its own list of str.
PyObject* token_lists(const pp::TokenLists& lists) {
    return py_list(lists, [](const std::vector<std::string>& l) { return py_str_list(l); });
}

// Binds s and returns the list of tokenize(s).
template <class Tokenize>
PyObject* single(Call& c, Tokenize&& tokenize) {
    // The tokenizer runs with the lock held; only the batch helpers release it.
    auto s = c.utf8("s");
    if (!s) return nullptr;
    return py_str_list(tokenize(*s));
}

// Binds s and n and returns the list of tokenize(s, n).
template <class Tokenize>
PyObject* single_n(Call& c, Tokenize&& tokenize) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    // n is bound after s, as an unsigned 64-bit value, so a failure in s is reported first.
    auto n = c.u64("n");
    if (!n) return nullptr;
    // s and n go to the tokenizer unchanged; how n is used is decided by the tokenizer alone.
    return py_str_list(tokenize(*s, *n));
}

// Binds strings and tokenises them on the pool, detached.
template <class Tokenize>
PyObject* batch(Call& c, Tokenize&& tokenize) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    // The lambda sees only the bound C++ copies, so the work can run detached. The result is kept
    // as a const value and converted only after the lock is back.
    const pp::TokenLists lists = detached([&] { return tokenize(strings->views()); });
    // Building host objects needs the lock. That is why conversion happens here, outside the
    // lambda.
    return token_lists(lists);
}

// Binds strings and n and tokenises them on the pool, detached.
template <class Tokenize>
PyObject* batch_n(Call& c, Tokenize&& tokenize) {
    auto strings = c.str_list("strings");
    if (!strings) return nullptr;
    // strings is bound before n, matching the order in the signature.
    auto n = c.u64("n");
    if (!n) return nullptr;
    // n is read inside the lambda from the value already bound, so nothing from the host is
    // touched while detached.
    const pp::TokenLists lists = detached([&] { return tokenize(strings->views(), *n); });
    return token_lists(lists);
}

constexpr char kNgramTokenizeDoc[] =
    "ngram_tokenize(s, n=2)\n--\n\n"
    "Generate character n-grams from a string.";
// The library function is passed as it is; single_n supplies s and the bound n.
PyObject* ngram_tokenize(Call& c) { return single_n(c, pp::ngram_tokenize); }

constexpr char kWhitespaceTokenizeDoc[] =
    "whitespace_tokenize(s)\n--\n\n"
    "Split a string on whitespace boundaries.";
// There is no size parameter, so the plain single helper is used.
PyObject* whitespace_tokenize(Call& c) { return single(c, pp::whitespace_tokenize); }

constexpr char kNgramTokenizeBatchDoc[] =
    "ngram_tokenize_batch(strings, n=2)\n--\n\n"
    "Generate character n-grams for a batch of strings in parallel.";
// Batch form of ngram_tokenize: one token list per input string, with the same n for all of them.
PyObject* ngram_tokenize_batch(Call& c) { return batch_n(c, pp::ngram_tokenize_batch); }

constexpr char kWhitespaceTokenizeBatchDoc[] =
    "whitespace_tokenize_batch(strings)\n--\n\n"
    "Split each string on whitespace for a batch of strings in parallel.";
PyObject* whitespace_tokenize_batch(Call& c) { return batch(c, pp::whitespace_tokenize_batch); }

constexpr char kCharacterTokenizeDoc[] =
    "character_tokenize(s)\n--\n\n"
    "Tokenize a string into individual characters (whitespace removed).\n"
    "Useful for CJK text where whitespace delimiters are absent.";
// Uses the same single-string helper as whitespace_tokenize; only the library function differs.
PyObject* character_tokenize(Call& c) { return single(c, pp::character_tokenize); }

constexpr char kSmartTokenizeDoc[] =
    "smart_tokenize(s)\n--\n\n"
    "Smart tokenizer that auto-detects CJK vs Latin runs.\n"
    "CJK characters become individual tokens; Latin runs are whitespace-split.";
PyObject* smart_tokenize(Call& c) { return single(c, pp::smart_tokenize); }

constexpr char kCharacterTokenizeBatchDoc[] =
    "character_tokenize_batch(strings)\n--\n\n"
    "Tokenize each string into individual characters in parallel.";
// Same batch helper as whitespace_tokenize_batch, with the character tokenizer in its place.
PyObject* character_tokenize_batch(Call& c) { return batch(c, pp::character_tokenize_batch); }

constexpr char kSmartTokenizeBatchDoc[] =
    "smart_tokenize_batch(strings)\n--\n\n"
    "Smart-tokenize each string in parallel.";
PyObject* smart_tokenize_batch(Call& c) { return batch(c, pp::smart_tokenize_batch); }

constexpr char kCjkNgramTokenizeDoc[] =
    "cjk_ngram_tokenize(s, n=2)\n--\n\n"
    "Generate character n-grams from CJK text.\n"
    "Extracts CJK characters and produces n-grams of the specified size.";
// Same single_n shape as ngram_tokenize; the bound n is handed to the CJK routine instead.
PyObject* cjk_ngram_tokenize(Call& c) { return single_n(c, pp::cjk_ngram_tokenize); }

constexpr char kSmartTokenizeNgramDoc[] =
    "smart_tokenize_ngram(s, n=2)\n--\n\n"
    "Smart n-gram tokenizer for mixed CJK/Latin text.\n"
    "CJK characters become character n-grams; Latin runs become whitespace tokens.";
PyObject* smart_tokenize_ngram(Call& c) { return single_n(c, pp::smart_tokenize_ngram); }

constexpr char kCjkNgramTokenizeBatchDoc[] =
    "cjk_ngram_tokenize_batch(strings, n=2)\n--\n\n"
    "Generate CJK character n-grams for a batch of strings in parallel.";
// Runs on the pool like the other batch_n forms, one token list per input string.
PyObject* cjk_ngram_tokenize_batch(Call& c) { return batch_n(c, pp::cjk_ngram_tokenize_batch); }

constexpr char kSmartTokenizeNgramBatchDoc[] =
    "smart_tokenize_ngram_batch(strings, n=2)\n--\n\n"
    "Smart n-gram tokenize a batch of strings in parallel.";
// Split over two lines only for length; it is the same batch_n pattern as the other batch forms.
PyObject* smart_tokenize_ngram_batch(Call& c) {
    return batch_n(c, pp::smart_tokenize_ngram_batch);
}

// Single and batch forms are separate host functions, and each entry pairs one of them with its
// doc text.
const Function kFunctions[] = {
    VORLITH_FUNCTION(ngram_tokenize, kNgramTokenizeDoc),
    VORLITH_FUNCTION(whitespace_tokenize, kWhitespaceTokenizeDoc),
    VORLITH_FUNCTION(ngram_tokenize_batch, kNgramTokenizeBatchDoc),
    VORLITH_FUNCTION(whitespace_tokenize_batch, kWhitespaceTokenizeBatchDoc),
    VORLITH_FUNCTION(character_tokenize, kCharacterTokenizeDoc),
    VORLITH_FUNCTION(smart_tokenize, kSmartTokenizeDoc),
    VORLITH_FUNCTION(character_tokenize_batch, kCharacterTokenizeBatchDoc),
    VORLITH_FUNCTION(smart_tokenize_batch, kSmartTokenizeBatchDoc),
    VORLITH_FUNCTION(cjk_ngram_tokenize, kCjkNgramTokenizeDoc),
    VORLITH_FUNCTION(smart_tokenize_ngram, kSmartTokenizeNgramDoc),
    VORLITH_FUNCTION(cjk_ngram_tokenize_batch, kCjkNgramTokenizeBatchDoc),
    VORLITH_FUNCTION(smart_tokenize_ngram_batch, kSmartTokenizeNgramBatchDoc),
};
// Built during static initialisation under the name preprocess_tokenize.
const FunctionTable kTable("preprocess_tokenize", kFunctions);

}  // namespace
}  // namespace vorlith::py
