// Preprocessing chains. A PreprocessOp is one step; a PreprocessChain is an ordered
// list of steps, immutable once built and shared read-only by worker threads.
// Callers name steps by operation strings ("fold_case", "regex_replace:<p>:<r>",
// "synonym_expand:{...}", "custom:<name>", ...), read by parse_operations; its
// failures carry the message the host raises as it is (no error-variant prefix).
//
// apply_ops runs the steps in order; only RegexReplace (a pattern that does not
// compile) and Custom (an unregistered name, a failing preprocessor) can fail.
// preprocess_batch applies a chain to many texts on the worker pool, keeping input
// order. Cost: the sum of the steps' costs, each linear in the text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorlith/preprocess/regex.hpp"
#include "vorlith/preprocess/stop_words.hpp"
#include "vorlith/preprocess/text.hpp"
#include "vorlith/preprocess/transliterate.hpp"
#include "vorlith/result.hpp"

namespace vorlith::preprocess {

namespace op {
struct FoldCase {};
struct NormalizeWhitespace {};
struct StripPunctuation {};
struct StandardizeName {};
struct NormalizeUnicode {
    NormalizationForm form;
};
struct RemoveStopWords {};
struct ExpandAbbreviations {};
struct StripDiacritics {};
struct RegexReplace {
    std::string pattern;
    std::string replacement;
    // Compiled when the step is built; a compile failure is reported when the step
    // is applied, as if it were compiled then.
    Result<RegexReplacer> compiled;
};
struct CleanName {};
struct CleanAddress {};
struct CleanCompany {};
struct NormalizeEmail {};
struct NormalizeUrl {};
struct SynonymExpand {
    std::shared_ptr<const WordMap> table;
};
struct Transliterate {
    Script script;
};
struct StripArabicDiacritics {};
struct StripHebrewDiacritics {};
struct NormalizeArabic {};
struct StripBidiMarks {};
struct CjkNgramTokenize {
    std::uint64_t n;
};
struct FoldCaseLocale {
    Locale locale;
};
struct Custom {
    std::string name;
};
}  // namespace op

using PreprocessOp =
    std::variant<op::FoldCase, op::NormalizeWhitespace, op::StripPunctuation, op::StandardizeName,
                 op::NormalizeUnicode, op::RemoveStopWords, op::ExpandAbbreviations,
                 op::StripDiacritics, op::RegexReplace, op::CleanName, op::CleanAddress,
                 op::CleanCompany, op::NormalizeEmail, op::NormalizeUrl, op::SynonymExpand,
                 op::Transliterate, op::StripArabicDiacritics, op::StripHebrewDiacritics,
                 op::NormalizeArabic, op::StripBidiMarks, op::CjkNgramTokenize,
                 op::FoldCaseLocale, op::Custom>;

using PreprocessChain = std::vector<PreprocessOp>;

op::RegexReplace make_regex_replace(std::string pattern, std::string replacement);

// A name or operation string that is not recognised; the host raises message as it is.
struct NameError {
    std::string message;
};

std::variant<PreprocessOp, NameError> parse_operation(std::string_view text);

// Parses every string in order; the first failure aborts.
std::variant<PreprocessChain, NameError> parse_operations(std::span<const std::string_view> texts);

// "default" and "turkish"; "nfc", "nfd", "nfkc" and "nfkd". Exact, case-sensitive.
std::variant<Locale, NameError> locale_from_name(std::string_view name);
std::variant<NormalizationForm, NameError> normalization_form_from_name(std::string_view name);

Result<std::string> apply_op(std::string_view s, const PreprocessOp& op);

// The input itself when the chain is empty; the first failing step's error otherwise.
Result<std::string> apply_ops(std::string_view s, const PreprocessChain& chain);

// Texts stored back to back in a few large buffers. Views stay valid while the list
// lives (moving the list keeps them valid).
class TextList {
  public:
    TextList() = default;
    // chunks[c] holds the texts whose end offsets are ends[c], in order.
    TextList(std::vector<std::string> chunks, const std::vector<std::vector<std::size_t>>& ends);

    std::size_t size() const noexcept { return views_.size(); }
    std::string_view operator[](std::size_t i) const noexcept { return views_[i]; }
    std::span<const std::string_view> views() const noexcept { return views_; }

  private:
    std::vector<std::string> chunks_;
    std::vector<std::string_view> views_;
};

// apply_ops over texts in parallel; results in input order. Stops at the first
// failure seen and returns it (which one, when several texts fail, is not fixed);
// no partial results.
Result<TextList> preprocess_batch(std::span<const std::string_view> texts,
                                  const PreprocessChain& chain);

}  // namespace vorlith::preprocess
