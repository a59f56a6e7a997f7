#include <type_traits>

#include "preprocess/detail/into.hpp"
#include "preprocess/detail/scratch.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/preprocess/custom.hpp"
#include "vorlith/preprocess/domain.hpp"
#include "vorlith/preprocess/language.hpp"
#include "vorlith/preprocess/ops.hpp"
#include "vorlith/preprocess/tokenize.hpp"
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

std::string join_blank(const std::vector<std::string>& tokens) {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out.append(tokens[i]);
    }
    return out;
}

// Runs one step on s, leaving its output in out (which s must not view).
Status step_into(std::string_view s, const PreprocessOp& step, std::string& out) {
    out.clear();
    // The hot steps append to out; the others hand back a new text.
    const auto done = [&](std::string r) {
        out = std::move(r);
        return ok_status();
    };
    return std::visit(
        [&](const auto& o) -> Status {
            using Op = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<Op, op::FoldCase>) {
                detail::fold_case_into(s, out);
                return ok_status();
            } else if constexpr (std::is_same_v<Op, op::NormalizeWhitespace>) {
                detail::normalize_whitespace_into(s, out);
                return ok_status();
            } else if constexpr (std::is_same_v<Op, op::StripPunctuation>) {
                detail::strip_punctuation_into(s, out);
                return ok_status();
            } else if constexpr (std::is_same_v<Op, op::StandardizeName>) {
                return done(standardize_name(s));
            } else if constexpr (std::is_same_v<Op, op::NormalizeUnicode>) {
                return done(normalize_unicode(s, o.form));
            } else if constexpr (std::is_same_v<Op, op::RemoveStopWords>) {
                return done(remove_stop_words(s, default_english_stop_words()));
            } else if constexpr (std::is_same_v<Op, op::ExpandAbbreviations>) {
                return done(expand_abbreviations(s, default_abbreviations()));
            } else if constexpr (std::is_same_v<Op, op::StripDiacritics>) {
                detail::strip_diacritics_into(s, out);
                return ok_status();
            } else if constexpr (std::is_same_v<Op, op::RegexReplace>) {
                if (!o.compiled) return o.compiled.error();
                return done(o.compiled->replace_all(s));
            } else if constexpr (std::is_same_v<Op, op::CleanName>) {
                return done(clean_name(s));
            } else if constexpr (std::is_same_v<Op, op::CleanAddress>) {
                return done(clean_address(s));
            } else if constexpr (std::is_same_v<Op, op::CleanCompany>) {
                return done(clean_company(s));
            } else if constexpr (std::is_same_v<Op, op::NormalizeEmail>) {
                return done(normalize_email(s));
            } else if constexpr (std::is_same_v<Op, op::NormalizeUrl>) {
                return done(normalize_url(s));
            } else if constexpr (std::is_same_v<Op, op::SynonymExpand>) {
                return done(expand_abbreviations(s, *o.table));
            } else if constexpr (std::is_same_v<Op, op::Transliterate>) {
                return done(transliterate(s, o.script));
            } else if constexpr (std::is_same_v<Op, op::StripArabicDiacritics>) {
                return done(strip_arabic_diacritics(s));
            } else if constexpr (std::is_same_v<Op, op::StripHebrewDiacritics>) {
                return done(strip_hebrew_diacritics(s));
            } else if constexpr (std::is_same_v<Op, op::NormalizeArabic>) {
                return done(normalize_arabic(s));
            } else if constexpr (std::is_same_v<Op, op::StripBidiMarks>) {
                return done(strip_bidi_marks(s));
            } else if constexpr (std::is_same_v<Op, op::CjkNgramTokenize>) {
                return done(join_blank(cjk_ngram_tokenize(s, o.n)));
            } else if constexpr (std::is_same_v<Op, op::FoldCaseLocale>) {
                return done(fold_case_locale(s, o.locale));
            } else {
                static_assert(std::is_same_v<Op, op::Custom>);
                auto r = run_custom(s, o.name);
                if (!r) return std::move(r).error();
                return done(std::move(r).value());
            }
        },
        step);
}

}  // namespace

Result<std::string> apply_op(std::string_view s, const PreprocessOp& step) {
    std::string out;
    if (auto st = step_into(s, step, out); !st) return std::move(st).error();
    return out;
}

Result<std::string> apply_ops(std::string_view s, const PreprocessChain& chain) {
    if (chain.empty()) return std::string(s);
    // Two leased buffers take turns as input and output of the steps.
    detail::ScratchString first;
    detail::ScratchString second;
    std::string* out = &first.str();
    std::string* spare = &second.str();
    std::string_view current = s;
    for (const PreprocessOp& step : chain) {
        if (auto st = step_into(current, step, *out); !st) return std::move(st).error();
        current = *out;
        std::swap(out, spare);
    }
    return std::string(current);
}

Result<std::vector<std::string>> preprocess_batch(std::span<const std::string_view> texts,
                                                  const PreprocessChain& chain) {
    return parallel::try_map(texts.size(),
                             [&](std::size_t i) { return apply_ops(texts[i], chain); });
}

}  // namespace vorlith::preprocess
