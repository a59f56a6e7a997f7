/*
 * Tests parsing of preprocessing operation strings, applying parsed chains, the process-wide
 * custom preprocessor registry, and batch preprocessing. chain_of parses a list of names, run
 * applies it and renders failures as "<error> " plus the error text, and parse_error reduces a
 * parse to its message or "<parsed>". Randomised cases compare the chain against composing single
 * operations by value, and check that arbitrary operation strings either parse or fail with a
 * message. Batch cases require identical output for 1, 3 and 16 workers, and an error with no
 * partial list when a step fails. The registry is shared across tests, so each test removes what
 * it registers, and the concurrency test ends by checking that the registry is empty.
 */
#include "vorlith/preprocess/ops.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "support/random_text.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/preprocess/custom.hpp"

namespace vorlith::preprocess {
namespace {

// This suffix follows the offending name in every unknown-operation message, so adding or
// reordering operations changes all those expectations.
constexpr const char* kExpected =
    ". Expected: fold_case, normalize_whitespace, strip_punctuation, standardize_name, "
    "normalize_unicode_nfc, normalize_unicode_nfd, normalize_unicode_nfkc, "
    "normalize_unicode_nfkd, remove_stop_words, expand_abbreviations, strip_diacritics, "
    "clean_name, clean_address, clean_company, normalize_email, normalize_url, "
    "transliterate_cyrillic, transliterate_greek, transliterate_arabic, transliterate_hebrew, "
    "transliterate_devanagari, transliterate_hangul, strip_arabic_diacritics, "
    "strip_hebrew_diacritics, normalize_arabic, strip_bidi_marks, "
    "synonym_expand:{\"key\":\"value\"}, regex_replace:<pattern>:<replacement>";

PreprocessChain chain_of(std::vector<std::string_view> ops) {
    auto parsed = parse_operations(ops);
    // ADD_FAILURE does not stop the test. The std::get after it then throws
    // std::bad_variant_access, which ends the test.
    if (auto* err = std::get_if<NameError>(&parsed)) ADD_FAILURE() << err->message;
    return std::get<PreprocessChain>(std::move(parsed));
}

Status register_test(std::string name, CustomPreprocessor fn) {
    // The callable is wrapped in a shared_ptr to const. The Status reports whether the insert
    // succeeded.
    return CUSTOM_PREPROCESSORS().insert(std::move(name),
                                         std::make_shared<const CustomPreprocessor>(std::move(fn)));
}

std::string parse_error(std::string_view op) {
    auto parsed = parse_operation(op);
    const auto* err = std::get_if<NameError>(&parsed);
    return err ? err->message : "<parsed>";
}

std::vector<std::string> strings_of(const TextList& list) {
    // The views are copied into strings so they can be compared with EXPECT_EQ against string
    // vectors.
    return {list.views().begin(), list.views().end()};
}

std::string run(std::string_view text, std::vector<std::string_view> ops) {
    auto r = apply_ops(text, chain_of(std::move(ops)));
    return r ? *r : "<error> " + to_text(r.error());
}

TEST(ParseOperation_Errors, ExactMessages) {
    // Names are matched case- and whitespace-exactly. The n-gram size must be a plain unsigned
    // number that fits: empty, negative, 2^64, a trailing space and a lone "+" are rejected.
    // "regex_replace:(" lacks the second colon, so it fails on format before its pattern is
    // considered.
    const std::pair<const char*, std::string> cases[] = {
        {"Fold_Case", std::string("unknown operation: Fold_Case") + kExpected},
        {"", std::string("unknown operation: ") + kExpected},
        {" fold_case", std::string("unknown operation:  fold_case") + kExpected},
        {"cjk_ngram_tokenize:", "cjk_ngram_tokenize: invalid n-gram size: "},
        {"cjk_ngram_tokenize:-1", "cjk_ngram_tokenize: invalid n-gram size: -1"},
        {"cjk_ngram_tokenize:18446744073709551616",
         "cjk_ngram_tokenize: invalid n-gram size: 18446744073709551616"},
        {"cjk_ngram_tokenize:2 ", "cjk_ngram_tokenize: invalid n-gram size: 2 "},
        {"cjk_ngram_tokenize:+", "cjk_ngram_tokenize: invalid n-gram size: +"},
        {"custom:", "custom preprocessor format: 'custom:<name>'"},
        {"regex_replace:", "regex_replace format: 'regex_replace:<pattern>:<replacement>'"},
        {"regex_replace:abc", "regex_replace format: 'regex_replace:<pattern>:<replacement>'"},
        {"regex_replace:(", "regex_replace format: 'regex_replace:<pattern>:<replacement>'"},
    };
    for (const auto& [op, message] : cases) EXPECT_EQ(parse_error(op), message) << op;
    // Only the message prefix is fixed for invalid tables: a non-object, no payload, a non-string
    // value, trailing text and an unterminated object.
    for (const char* bad : {"synonym_expand:[]", "synonym_expand:", "synonym_expand:{\"a\":1}",
                            "synonym_expand:{\"a\":\"b\"} x", "synonym_expand:{"}) {
        EXPECT_EQ(parse_error(bad).rfind("synonym_expand: invalid JSON table: ", 0), 0u) << bad;
    }
}

TEST(ParseOperation_Accepts, PayloadForms) {
    // "regex_replace:(:x" parses even though "(" is not a valid pattern; the pattern fails only
    // when applied, in the failure test below.
    for (const char* ok : {"fold_case_turkish", "cjk_ngram_tokenize:0", "cjk_ngram_tokenize:+2",
                           "custom:x", "custom:a:b", "synonym_expand:{}", "regex_replace::",
                           "regex_replace:(:x", "normalize_unicode_nfkd"}) {
        EXPECT_EQ(parse_error(ok), "<parsed>") << ok;
    }
    // Everything after the first colon is the custom name, so "custom:a:b" names "a:b".
    auto custom = std::get<PreprocessOp>(parse_operation("custom:a:b"));
    EXPECT_EQ(std::get<op::Custom>(custom).name, "a:b");
    auto cjk = std::get<PreprocessOp>(parse_operation("cjk_ngram_tokenize:+2"));
    EXPECT_EQ(std::get<op::CjkNgramTokenize>(cjk).n, 2u);
}

TEST(ParseOperations_FirstFailureAborts, ReportsThatString) {
    const std::vector<std::string_view> ops = {"fold_case", "nope", "custom:"};
    // "nope" fails first, so the later malformed "custom:" is never reported.
    auto parsed = parse_operations(ops);
    ASSERT_TRUE(std::holds_alternative<NameError>(parsed));
    EXPECT_EQ(std::get<NameError>(parsed).message.rfind("unknown operation: nope. Expected", 0),
              0u);
}

TEST(NameResolution_Messages, LocaleAndForm) {
    // Locale and normalization-form names are case-sensitive, and the error lists the accepted
    // names.
    EXPECT_EQ(std::get<Locale>(locale_from_name("turkish")), Locale::Turkish);
    EXPECT_EQ(std::get<NameError>(locale_from_name("Turkish")).message,
              "unknown locale: Turkish. Expected: default, turkish");
    EXPECT_EQ(std::get<NormalizationForm>(normalization_form_from_name("nfkd")),
              NormalizationForm::Nfkd);
    EXPECT_EQ(std::get<NameError>(normalization_form_from_name("NFC")).message,
              "unknown normalization form: NFC. Expected: nfc, nfd, nfkc, nfkd");
}

TEST(ApplyOps_Chains, StepsInOrder) {
    // The split comes at the first colon after the pattern, so the replacement "b:c" keeps its
    // colon.
    EXPECT_EQ(run("aXa", {"regex_replace:a:b:c"}), "b:cXb:c");
    EXPECT_EQ(run("  Crème  BRÛLÉE ", {"fold_case", "strip_diacritics", "normalize_whitespace"}),
              "creme brulee");
    EXPECT_EQ(run("x", {}), "x");
    // Each CJK run yields its character bigrams. A run shorter than n yields nothing, and non-CJK
    // text is dropped.
    EXPECT_EQ(run("東京都", {"cjk_ngram_tokenize:2"}), "東京 京都");
    EXPECT_EQ(run("東 tokyo", {"cjk_ngram_tokenize:2"}), "");
    // Runs separated by other text are joined before bigrams are taken, which yields the bridging
    // bigram 京大. A size of 0 gives an empty result.
    EXPECT_EQ(run("東京 tower 大阪", {"cjk_ngram_tokenize:2"}), "東京 京大 大阪");
    EXPECT_EQ(run("東京", {"cjk_ngram_tokenize:0"}), "");
    // Synonyms match whole tokens case-sensitively, so "Jones" does not match "JONES", and
    // whitespace is normalised. With a repeated key the later value wins, as the duplicate-key
    // case shows.
    EXPECT_EQ(run(" Bob  JONES ", {"synonym_expand:{\"bob\":\"robert\",\"Jones\":\"x\"}"}),
              "robert JONES");
    EXPECT_EQ(run("a  b", {"synonym_expand:{}"}), "a b");
    EXPECT_EQ(run("x", {"synonym_expand:{\"x\":\"1\",\"x\":\"2\"}"}), "2");
    EXPECT_EQ(run("ISPARTA", {"fold_case_turkish"}), "\u0131sparta");
    // Stop words are removed first, so "The" goes before "St." is expanded to "street".
    EXPECT_EQ(run("The St. Main", {"remove_stop_words", "expand_abbreviations"}), "street Main");
    EXPECT_EQ(run("Москва", {"transliterate_cyrillic", "fold_case"}), "moskva");
    EXPECT_EQ(run("ﬁ", {"normalize_unicode_nfkc"}), "fi");
}

TEST(ApplyOps_Failures, RegexAndCustom) {
    // An invalid pattern surfaces only when applied. Only the prefix is checked, because the rest
    // of the message comes from the regex library.
    EXPECT_EQ(run("abc", {"regex_replace:(:x"})
                  .rfind("<error> invalid configuration: invalid regex: ", 0),
              0u);
    EXPECT_EQ(run("abc", {"custom:nobody"}),
              "<error> invalid configuration: unknown custom preprocessor: `nobody`");
    // A failing step stops the chain.
    EXPECT_EQ(run("abc", {"custom:nobody", "regex_replace:(:x"}),
              "<error> invalid configuration: unknown custom preprocessor: `nobody`");
}

TEST(ApplyOps_Custom, RegisteredPreprocessorRuns) {
    ASSERT_TRUE(register_test("test_reverse", [](std::string_view s) -> Result<std::string> {
        return std::string(s.rbegin(), s.rend());
    }).ok());
    ASSERT_TRUE(register_test("test_fail", [](std::string_view) -> Result<std::string> {
        return invalid_config("failed");
    }).ok());
    // A custom step's output feeds the next step: "cba" is already lowercase after fold_case. A
    // failing callable's error is passed through unchanged.
    EXPECT_EQ(run("abc", {"custom:test_reverse", "fold_case"}), "cba");
    EXPECT_EQ(run("abc", {"custom:test_fail"}), "<error> invalid configuration: failed");
    EXPECT_TRUE(CUSTOM_PREPROCESSORS().remove("test_reverse"));
    // A second removal returns false. The chain is parsed again on each run, and the lookup fails
    // when the step is applied.
    EXPECT_FALSE(CUSTOM_PREPROCESSORS().remove("test_reverse"));
    EXPECT_TRUE(CUSTOM_PREPROCESSORS().remove("test_fail"));
    EXPECT_EQ(run("abc", {"custom:test_reverse"}),
              "<error> invalid configuration: unknown custom preprocessor: `test_reverse`");
}

TEST(ApplyOps_Random, EqualsComposedSingleOperations) {
    // The chain reuses its buffers between steps; composing the single operations by
    // value is the obvious version.
    const auto chain = chain_of({"fold_case", "strip_punctuation", "strip_diacritics",
                                 "normalize_whitespace", "regex_replace:a+:<$0>",
                                 "strip_diacritics", "normalize_unicode_nfc", "fold_case"});
    testing::RandomText gen(17);
    for (int i = 0; i < 3000; ++i) {
        std::string s = gen.make(gen.size(0, 20), 16, false);
        // Half the inputs get an accented capital, a no-break space and a capital sigma, so case
        // folding, diacritic stripping and whitespace handling meet non-ASCII input.
        if (gen.coin()) s += " É.\u00A0 Σ ";
        std::string expected = fold_case(s);
        expected = strip_punctuation(expected);
        expected = strip_diacritics(expected);
        expected = normalize_whitespace(expected);
        // "$0" inserts the whole match, so "aa" becomes "<aa>". The result is dereferenced because
        // this pattern is valid.
        expected = *regex_replace(expected, "a+", "<$0>");
        expected = strip_diacritics(expected);
        expected = normalize_unicode(expected, NormalizationForm::Nfc);
        expected = fold_case(expected);
        ASSERT_EQ(*apply_ops(s, chain), expected) << s;
    }
}

// The texts start and end with spaces, so whitespace normalisation has work to do. The serial
// apply_ops output is the reference for each pool size.
TEST(PreprocessBatch_Order, SameResultsForEveryPoolSize) {
    testing::RandomText gen(5);
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        std::string t(" ");
        t += gen.make(gen.size(0, 12), 12, false);
        t += "  X ";
        texts.push_back(std::move(t));
    }
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const auto chain = chain_of({"fold_case", "strip_diacritics", "normalize_whitespace"});

    std::vector<std::string> expected;
    for (const auto& t : texts) expected.push_back(*apply_ops(t, chain));
    for (const std::size_t workers : {1u, 3u, 16u}) {
        parallel::ScopedTestPool pool(workers);
        auto r = preprocess_batch(views, chain);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(strings_of(*r), expected) << workers;
    }
    // An empty batch gives an empty list, and an empty chain returns every text unchanged.
    EXPECT_EQ(preprocess_batch({}, chain)->size(), 0u);
    EXPECT_EQ(strings_of(*preprocess_batch(views, {})), texts);
}

TEST(PreprocessBatch_Failure, NoPartialResults) {
    std::vector<std::string_view> views(1000, "abc");
    // All 1000 texts fail on the invalid pattern, and the batch returns the error instead of a
    // partial list.
    auto bad = preprocess_batch(views, chain_of({"fold_case", "regex_replace:(:x"}));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(to_text(bad.error()).rfind("invalid configuration: invalid regex: ", 0), 0u);
    // With no texts the invalid pattern is never applied, so the batch succeeds with size 0.
    EXPECT_EQ(preprocess_batch({}, chain_of({"regex_replace:(:x"}))->size(), 0u);
}

}  // namespace
}  // namespace vorlith::preprocess

namespace vorlith::preprocess {
namespace {

TEST(CustomRegistry_Concurrency, RegistrationDuringBatches) {
    // Batches look the name up while another thread registers and removes it: every
    // text either succeeds with the preprocessor's output or fails as unregistered.
    std::atomic<bool> stop{false};
    // The writer registers and removes the name in a loop until stopped. The insert result is
    // discarded.
    std::thread writer([&] {
        while (!stop.load()) {
            (void)register_test("test_flip", [](std::string_view s) -> Result<std::string> {
                std::string out("<");
                out.append(s).append(">");
                return out;
            });
            CUSTOM_PREPROCESSORS().remove("test_flip");
        }
    });
    const std::vector<std::string_view> views(2000, "x");
    const auto chain = chain_of({"custom:test_flip"});
    for (int round = 0; round < 50; ++round) {
        auto r = preprocess_batch(views, chain);
        if (r.ok()) {
            // A successful batch must give "<x>" for every text. A failed batch must report the
            // name as unregistered.
            for (const auto s : r->views()) ASSERT_EQ(s, "<x>");
        } else {
            ASSERT_EQ(to_text(r.error()),
                      "invalid configuration: unknown custom preprocessor: `test_flip`");
        }
    }
    stop.store(true);
    writer.join();
    // The writer may stop between its insert and its remove, so the name is removed once more
    // before checking that the registry is empty.
    CUSTOM_PREPROCESSORS().remove("test_flip");
    EXPECT_TRUE(CUSTOM_PREPROCESSORS().names().empty());
}

}  // namespace
}  // namespace vorlith::preprocess

namespace vorlith::preprocess {
namespace {

TEST(ParseOperation_Random, ArbitraryStringsParseOrFailCleanly) {
    // Operation strings come from callers: every string either parses or yields a
    // message, and whatever parses applies to any text without crashing.
    static constexpr const char* kPrefixes[] = {
        "regex_replace:", "synonym_expand:", "cjk_ngram_tokenize:", "custom:", "fold_case", "",
    };
    // pick_byte stops at sizeof kBytes - 2, which leaves out the terminating NUL of the array.
    static constexpr const char kBytes[] = "ab:{}[]\"\\$()*+?|^.,0129 \xC3\xA9\xE4\xB8\xAD-wdsQEP";
    std::mt19937_64 rng(23);
    std::uniform_int_distribution<std::size_t> pick_prefix(0, std::size(kPrefixes) - 1);
    std::uniform_int_distribution<std::size_t> pick_byte(0, sizeof kBytes - 2);
    std::uniform_int_distribution<int> len(0, 12);
    testing::RandomText gen(29);
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string op = kPrefixes[pick_prefix(rng)];
        // Zero to twelve random bytes follow a random prefix, so the payload of each parameterised
        // operation is varied.
        for (int k = len(rng); k > 0; --k) op.push_back(kBytes[pick_byte(rng)]);
        auto r = parse_operation(op);
        if (const auto* err = std::get_if<NameError>(&r)) {
            ASSERT_FALSE(err->message.empty()) << op;
            continue;
        }
        ++parsed;
        const auto& step = std::get<PreprocessOp>(r);
        // Whatever parses is applied to random text, and a failure must still carry a non-empty
        // message.
        auto out = apply_op(gen.make(gen.size(0, 10), 10, false), step);
        if (!out.ok()) {
            ASSERT_FALSE(to_text(out.error()).empty()) << op;
        }
    }
    // More than 1000 parses out of 20,000 ensure the apply path is actually exercised.
    EXPECT_GT(parsed, 1000);
}

}  // namespace
}  // namespace vorlith::preprocess
