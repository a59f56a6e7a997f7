/*
 * Runs preprocessing steps and chains. A single step is dispatched on its operation variant,
 * either to a writer that appends into a caller's buffer or to a function that returns a new
 * string. A chain passes each step's output to the next through two buffers that take turns. A
 * batch splits the texts into index ranges run in parallel. Each range packs its results into one
 * string with end offsets, and the first error stops the other ranges. The ranges' strings are
 * then ordered by their start and wrapped in a TextList of views.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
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

// Returns the registry's error when the name is not found; otherwise returns whatever the
// preprocessor gives for s.
Result<std::string> run_custom(std::string_view s, const std::string& name) {
    // The registry lock is held only for the look-up; the shared reference keeps the
    // preprocessor alive even if it is removed while it runs.
    auto fn = CUSTOM_PREPROCESSORS().get(name);
    if (!fn.ok()) return fn.error();
    return (*fn.value())(s);
}

// Puts one blank between tokens and none at either end; an empty list gives an empty string.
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
    // Clearing is needed because out is a reused buffer that may still hold an earlier step's
    // text, and the appending writers would add to it.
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
                // A pattern that failed to compile still parses into a step; its error appears
                // here, the first time the step runs on a text.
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
                // Synonym tables reuse the abbreviation expander, so whole tokens are looked up by
                // their case-folded form and replaced by the table's value.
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
                // The n-grams come back as a list and are joined with blanks so the step's output
                // is again a single text.
                return done(join_blank(cjk_ngram_tokenize(s, o.n)));
            } else if constexpr (std::is_same_v<Op, op::FoldCaseLocale>) {
                return done(fold_case_locale(s, o.locale));
            } else {
                // Every other alternative has a branch above, so an op added to the variant
                // without a branch fails this assertion at compile time.
                static_assert(std::is_same_v<Op, op::Custom>);
                auto r = run_custom(s, o.name);
                if (!r) return std::move(r).error();
                return done(std::move(r).value());
            }
        },
        step);
}

// Runs the chain on s with two buffers taking turns as input and output of the
// steps; on success the final text is left in view (s itself for an empty chain).
Status run_chain(std::string_view s, const PreprocessChain& chain, std::string& first,
                 std::string& second, std::string_view& view) {
    // With three steps, the outputs go to first, second, then first again. The swap makes the
    // buffer just written the next input and the other buffer the next output, so a step never
    // writes into the text it reads.
    std::string* out = &first;
    std::string* spare = &second;
    // For an empty chain the loop never runs and view stays s, so nothing is copied here.
    view = s;
    for (const PreprocessOp& step : chain) {
        // On failure view may still point at an earlier output; callers read it only on success.
        if (auto st = step_into(view, step, *out); !st) return st;
        view = *out;
        std::swap(out, spare);
    }
    return ok_status();
}

}  // namespace

Result<std::string> apply_op(std::string_view s, const PreprocessOp& step) {
    std::string out;
    if (auto st = step_into(s, step, out); !st) return std::move(st).error();
    return out;
}

Result<std::string> apply_ops(std::string_view s, const PreprocessChain& chain) {
    // The final view points into one of these buffers, or at s itself, so it is copied into a
    // fresh string before returning.
    detail::ScratchString first;
    detail::ScratchString second;
    std::string_view result;
    if (auto st = run_chain(s, chain, first.str(), second.str(), result); !st)
        return std::move(st).error();
    return std::string(result);
}

Result<TextList> preprocess_batch(std::span<const std::string_view> texts,
                                  const PreprocessChain& chain) {
    // Each range of texts writes its results back to back into a buffer of its own,
    // reusing two step buffers: no allocation per text.
    struct Piece {
        // Index of the range's first text; it is the key that restores input order.
        std::size_t begin;
        std::string bytes;
        std::vector<std::size_t> ends;  // end offset of each result in bytes
    };
    std::mutex mu;
    std::vector<Piece> pieces;
    // failure keeps the first error and is guarded by mu; failed is read without the lock so other
    // ranges can stop early.
    std::optional<VorlithError> failure;
    std::atomic<bool> failed{false};
    parallel::run_ranges(texts.size(), [&](std::size_t b, std::size_t e) {
        Piece piece{b, {}, {}};
        piece.ends.reserve(e - b);
        // These buffers are created once per range, so later texts in the range reuse the capacity
        // that earlier texts grew.
        std::string first;
        std::string second;
        const parallel::Checkpoint cp;
        for (std::size_t i = b; i < e; ++i) {
            // Relaxed ordering is enough because the flag only shortens work; the error itself is
            // read under mu or after run_ranges returns.
            if (failed.load(std::memory_order_relaxed)) return;
            cp.check();
            std::string_view result;
            if (auto st = run_chain(texts[i], chain, first, second, result); !st) {
                std::lock_guard lock(mu);
                // Only the first error is kept; errors from ranges that fail at the same time are
                // dropped.
                if (!failure) failure = std::move(st).error();
                failed.store(true, std::memory_order_relaxed);
                return;
            }
            // The result is copied at once because it may point into first or second, which the
            // next text overwrites.
            piece.bytes.append(result);
            piece.ends.push_back(piece.bytes.size());
        }
        std::lock_guard lock(mu);
        // Pieces arrive in the order the ranges finish, not in input order.
        pieces.push_back(std::move(piece));
    });
    // Any error discards every finished piece, so the batch returns all results or none.
    if (failure) return std::move(*failure);
    // For example, if range [4,8) finishes before [0,4), sorting by begin puts [0,4) first again.
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& x, const Piece& y) { return x.begin < y.begin; });
    std::vector<std::string> chunks;
    std::vector<std::vector<std::size_t>> ends;
    chunks.reserve(pieces.size());
    ends.reserve(pieces.size());
    for (Piece& p : pieces) {
        chunks.push_back(std::move(p.bytes));
        ends.push_back(std::move(p.ends));
    }
    return TextList(std::move(chunks), ends);
}

// Makes one view per result. For a chunk "abcd" with ends {1,4}, the views are "a" and "bcd". The
// views point into chunks_, which already holds the moved strings when they are made.
TextList::TextList(std::vector<std::string> chunks,
                   const std::vector<std::vector<std::size_t>>& ends)
    : chunks_(std::move(chunks)) {
    // Counting first lets views_ be reserved once, with no reallocation while filling it.
    std::size_t count = 0;
    for (const auto& e : ends) count += e.size();
    views_.reserve(count);
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        std::size_t start = 0;
        for (const std::size_t end : ends[c]) {
            views_.emplace_back(chunks_[c].data() + start, end - start);
            start = end;
        }
    }
}

}  // namespace vorlith::preprocess
