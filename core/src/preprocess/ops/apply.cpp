#include <type_traits>

#include "preprocess/ops/detail/cjk_windows.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/preprocess/custom.hpp"
#include "vorlith/preprocess/domain.hpp"
#include "vorlith/preprocess/language.hpp"
#include "vorlith/preprocess/ops.hpp"
#include "vorlith/preprocess/words.hpp"

namespace vorlith::preprocess {

namespace {

Result<std::string> run_custom(std::string_view s, const std::string& name) {
    // The registry lock is held only for the look-up; the shared reference keeps the
    // preprocessor alive even if it is removed while it runs.
    const auto fn = CUSTOM_PREPROCESSORS.find(name);
    if (!fn) return invalid_config("unknown custom preprocessor: `" + name + "`");
    return (*fn)(s);
}

}  // namespace

Result<std::string> apply_op(std::string_view s, const PreprocessOp& step) {
    return std::visit(
        [&](const auto& o) -> Result<std::string> {
            using Op = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<Op, op::FoldCase>) {
                return fold_case(s);
            } else if constexpr (std::is_same_v<Op, op::NormalizeWhitespace>) {
                return normalize_whitespace(s);
            } else if constexpr (std::is_same_v<Op, op::StripPunctuation>) {
                return strip_punctuation(s);
            } else if constexpr (std::is_same_v<Op, op::StandardizeName>) {
                return standardize_name(s);
            } else if constexpr (std::is_same_v<Op, op::NormalizeUnicode>) {
                return normalize_unicode(s, o.form);
            } else if constexpr (std::is_same_v<Op, op::RemoveStopWords>) {
                return remove_stop_words(s, default_english_stop_words());
            } else if constexpr (std::is_same_v<Op, op::ExpandAbbreviations>) {
                return expand_abbreviations(s, default_abbreviations());
            } else if constexpr (std::is_same_v<Op, op::StripDiacritics>) {
                return strip_diacritics(s);
            } else if constexpr (std::is_same_v<Op, op::RegexReplace>) {
                if (!o.compiled) return o.compiled.error();
                return o.compiled->replace_all(s);
            } else if constexpr (std::is_same_v<Op, op::CleanName>) {
                return clean_name(s);
            } else if constexpr (std::is_same_v<Op, op::CleanAddress>) {
                return clean_address(s);
            } else if constexpr (std::is_same_v<Op, op::CleanCompany>) {
                return clean_company(s);
            } else if constexpr (std::is_same_v<Op, op::NormalizeEmail>) {
                return normalize_email(s);
            } else if constexpr (std::is_same_v<Op, op::NormalizeUrl>) {
                return normalize_url(s);
            } else if constexpr (std::is_same_v<Op, op::SynonymExpand>) {
                return expand_abbreviations(s, *o.table);
            } else if constexpr (std::is_same_v<Op, op::Transliterate>) {
                return transliterate(s, o.script);
            } else if constexpr (std::is_same_v<Op, op::StripArabicDiacritics>) {
                return strip_arabic_diacritics(s);
            } else if constexpr (std::is_same_v<Op, op::StripHebrewDiacritics>) {
                return strip_hebrew_diacritics(s);
            } else if constexpr (std::is_same_v<Op, op::NormalizeArabic>) {
                return normalize_arabic(s);
            } else if constexpr (std::is_same_v<Op, op::StripBidiMarks>) {
                return strip_bidi_marks(s);
            } else if constexpr (std::is_same_v<Op, op::CjkNgramTokenize>) {
                return detail::cjk_windows(s, o.n);
            } else if constexpr (std::is_same_v<Op, op::FoldCaseLocale>) {
                return fold_case_locale(s, o.locale);
            } else {
                static_assert(std::is_same_v<Op, op::Custom>);
                return run_custom(s, o.name);
            }
        },
        step);
}

Result<std::string> apply_ops(std::string_view s, const PreprocessChain& chain) {
    std::string current(s);
    for (const PreprocessOp& step : chain) {
        auto next = apply_op(current, step);
        if (!next) return next;
        current = std::move(next).value();
    }
    return current;
}

Result<std::vector<std::string>> preprocess_batch(std::span<const std::string_view> texts,
                                                  const PreprocessChain& chain) {
    return parallel::try_map(texts.size(), [&](std::size_t i) { return apply_ops(texts[i], chain); });
}

}  // namespace vorlith::preprocess
