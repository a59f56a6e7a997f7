/*
 * Checks the metric catalogue through its public calls. Every built-in name must map to its own
 * index and back, and unknown names must fail with an error that lists the choices. The global
 * length guard must score overlong texts 0.0, counting code points. Composite metrics must follow
 * their formulas, and the custom-metric registry must add, replace and remove entries. The binary
 * codec must round-trip every variant, and must refuse custom metrics, bad variant indices and
 * truncated input. Tests that change the process-wide length limit read it first and restore it at
 * the end.
 */
#include "vorlith/metrics/catalogue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "vorlith/metrics/jaro.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {
namespace {

// Each index below kBuiltinMetricCount must give a name that resolves back to the same index, both
// through builtin_metric_index and through the Metric returned by metric_from_name.
TEST(Catalogue_Names, EveryBuiltinResolvesToItsOwnPosition) {
    for (std::uint32_t i = 0; i < kBuiltinMetricCount; ++i) {
        const std::string name(builtin_metric_name(i));
        ASSERT_EQ(builtin_metric_index(name), std::optional<std::uint32_t>(i)) << name;
        auto m = metric_from_name(name);
        ASSERT_TRUE(m.ok()) << name;
        EXPECT_EQ(m->index(), i);
        EXPECT_EQ(m->name(), name);
    }
}

TEST(Catalogue_Names, UnknownAndCaseVariantsFail) {
    // Lookup is exact. A capitalised name, a trailing space, the empty string, a short prefix and
    // near misses must all fail.
    for (const char* bad : {"Jaro", "jaro ", "", "lev", "levenshtein2", "ngram_similaritx"}) {
        auto m = metric_from_name(bad);
        ASSERT_FALSE(m.ok()) << bad;
        const std::string text = to_text(m.error());
        // rfind searching from position 0 can only match at the start, so a result of 0 means the
        // error text begins with this prefix.
        EXPECT_EQ(text.rfind("invalid configuration: unknown metric: `" + std::string(bad) +
                                 "`. Expected one of: levenshtein, damerau_levenshtein, hamming,",
                             0),
                  0u)
            << text;
        // Checks that the list of expected names runs through to its last entries.
        EXPECT_NE(text.find("gotoh, monge_elkan"), std::string::npos);
    }
}

TEST(Catalogue_Guard, OverlongTextsScoreZeroAndTheLimitIsInclusive) {
    const auto lev = Metric::builtin(0);
    const std::uint64_t saved = get_max_string_length();
    // With a limit of 3, a pair of three characters scores 1.0 and a pair of four scores 0.0. The
    // limit itself passes.
    set_max_string_length(3);
    EXPECT_EQ(lev.similarity("abc", "abc"), 1.0);
    EXPECT_EQ(lev.similarity("abcd", "abcd"), 0.0);
    EXPECT_EQ(lev.similarity("ééé", "ééé"), 1.0);  // code points, not bytes
    // similarity_unguarded skips the length check, so the same four-character pair scores 1.0
    // here.
    EXPECT_EQ(lev.similarity_unguarded("abcd", "abcd"), 1.0);
    // A limit of 0 disables the guard: texts of 20000 characters still score 1.0.
    set_max_string_length(0);
    EXPECT_EQ(lev.similarity(std::string(20000, 'a'), std::string(20000, 'a')), 1.0);
    // The limit is process-wide, so it is restored for later tests.
    set_max_string_length(saved);
}

// The guard's byte-length shortcuts give the verdict of a full count, for texts of
// one- to four-byte characters and ill-formed sequences around every limit.
TEST(Catalogue_Guard, ShortcutsAgreeWithCountingEveryCodePoint) {
    const std::uint64_t saved = get_max_string_length();
    static constexpr std::string_view kPieces[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD",
                                                   "\xF0\x9F\x98\x80", "\xC3", "\xF0\x9F\x98",
                                                   "\xE2\x82", "\x80"};
    std::uint64_t seed = 1;
    for (std::uint64_t limit = 1; limit <= 9; ++limit) {
        set_max_string_length(limit);
        for (int trial = 0; trial < 400; ++trial) {
            std::string s;
            // A linear congruential step. Draws come from the bits above bit 32, and the fixed
            // start seed of 1 makes every run build the same texts.
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // From 0 to limit + 3 pieces, so the texts range from empty to well past the limit.
            // For example, limit 9 allows up to 12 pieces.
            const std::size_t pieces = (seed >> 33) % (limit + 4);
            for (std::size_t k = 0; k < pieces; ++k) {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                // Mostly one kind per text, so that texts of 4 * limit bytes occur.
                const std::size_t kind = trial % 9 < 8 ? trial % 8 : (seed >> 33) % 8;
                s.append(kPieces[kind]);
            }
            // The expected verdict comes from a full code-point count. The guard must agree
            // whichever argument holds the text, with the other argument empty.
            const bool want = text::count_code_points(s) > limit;
            EXPECT_EQ(exceeds_max_string_length(s, ""), want) << limit << " '" << s << "'";
            EXPECT_EQ(exceeds_max_string_length("", s), want) << limit << " '" << s << "'";
        }
    }
    set_max_string_length(saved);
}

TEST(Catalogue_Similarity, CompositesFollowTheirFormulas) {
    const auto hybrid = Metric::builtin(16);
    // Equal Soundex codes: 0.7 * jaro_winkler + 0.3.
    const double jw = jaro_winkler_similarity("Robert", "Rupert", 0.1);
    // When the codes match, the composite adds 0.3 on top of 0.7 times Jaro-Winkler with prefix
    // weight 0.1. When they differ, as for Robert and Tom, only the 0.7 share remains.
    EXPECT_NEAR(hybrid.similarity("Robert", "Rupert"), 0.7 * jw + 0.3, 1e-12);
    const double jw2 = jaro_winkler_similarity("Robert", "Tom", 0.1);
    EXPECT_NEAR(hybrid.similarity("Robert", "Tom"), 0.7 * jw2, 1e-12);
    const auto monge = Metric::builtin(20);
    // The score depends on argument order: "a b" against "a" gives 0.5, the reverse gives 1.0. An
    // empty text scores 1.0 against spaces only and 0.0 against a token.
    EXPECT_DOUBLE_EQ(monge.similarity("a b", "a"), 0.5);
    EXPECT_DOUBLE_EQ(monge.similarity("a", "a b"), 1.0);
    EXPECT_DOUBLE_EQ(monge.similarity("", "  "), 1.0);
    EXPECT_DOUBLE_EQ(monge.similarity("", "a"), 0.0);
    // Hamming's unequal-length error does not propagate. It becomes a similarity of 0.0.
    EXPECT_EQ(Metric::builtin(2).similarity("abc", "ab"), 0.0);  // hamming mismatch swallowed
}

// A custom metric that returns its stored value whatever texts it is given.
struct Echo final : CustomMetricFn {
    double value;
    explicit Echo(double v) : value(v) {}
    double call(std::string_view, std::string_view) const noexcept override { return value; }
};

TEST(Catalogue_Custom, RegistryAddsReplacesAndRemoves) {
    EXPECT_FALSE(unregister_custom_metric("never_registered"));
    // A custom metric cannot take a built-in name. The error quotes the refused name.
    auto refused = register_custom_metric("jaro", std::make_shared<Echo>(0.5));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(to_text(refused.error()),
              "invalid configuration: cannot override built-in metric: `jaro`");
    ASSERT_TRUE(register_custom_metric("half", std::make_shared<Echo>(0.5)).ok());
    // Registering an existing custom name replaces its callable. The value 2.0 then shows that
    // custom scores above 1 pass through unchanged.
    ASSERT_TRUE(register_custom_metric("half", std::make_shared<Echo>(2.0)).ok());  // replaced
    auto m = metric_from_name("half");
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(m->is_custom());
    EXPECT_EQ(m->similarity("x", "y"), 2.0);  // no clamping
    EXPECT_TRUE(unregister_custom_metric("half"));
    EXPECT_FALSE(metric_from_name("half").ok());
    // m was resolved before unregistering and keeps its callable, so it still scores 2.0.
    EXPECT_EQ(m->similarity("x", "y"), 2.0);  // a held metric keeps its callable
}

// One metric for each built-in index, followed by parameterised variants. The last one nests
// Monge-Elkan over cosine inside a phonetic hybrid, so the codec also sees nested inner metrics.
std::vector<Metric> every_kind() {
    std::vector<Metric> out;
    for (std::uint32_t i = 0; i < kBuiltinMetricCount; ++i) out.push_back(Metric::builtin(i));
    out.push_back(variant::JaroWinkler{0.2});
    out.push_back(variant::Cosine{3});
    out.push_back(variant::WeightedLevenshtein{1, 2, 3, 4});
    out.push_back(variant::Gotoh{1, -2, -3, -0.25});
    out.push_back(variant::PhoneticHybrid{
        phonetic::PhoneticAlgorithm(phonetic::PhoneticKind::BeiderMorse, true),
        InnerMetric(Metric(variant::MongeElkan{InnerMetric(Metric(variant::Cosine{4}))})), 0.4});
    return out;
}

TEST(Catalogue_Codec, RoundTripsEveryVariant) {
    for (const Metric& m : every_kind()) {
        std::vector<std::byte> bytes;
        ASSERT_TRUE(write_metric(m, bytes).ok());
        const std::byte* p = bytes.data();
        auto back = read_metric(p, bytes.data() + bytes.size());
        ASSERT_TRUE(back.ok()) << m.name();
        // read_metric advances p past exactly the bytes it consumed.
        EXPECT_EQ(p, bytes.data() + bytes.size());
        std::vector<std::byte> again;
        ASSERT_TRUE(write_metric(*back, again).ok());
        // Writing the decoded metric again must give identical bytes, and it must score a sample
        // pair exactly as the original does.
        EXPECT_EQ(again, bytes) << m.name();
        EXPECT_EQ(back->similarity("Robert Smith", "Rupert Smyth"),
                  m.similarity("Robert Smith", "Rupert Smyth"));
    }
}

TEST(Catalogue_Codec, CustomMetricsByNameOnlyInsideTheScope) {
    ASSERT_TRUE(register_custom_metric("by_name", std::make_shared<Echo>(0.25)).ok());
    auto custom = metric_from_name("by_name");
    ASSERT_TRUE(custom.ok());
    const Metric nested(variant::MongeElkan{InnerMetric(*custom)});
    std::vector<std::byte> bytes;
    {
        // While a CustomMetricsByName scope is alive, a nested custom metric is written by its
        // name and read back through the registry.
        CustomMetricsByName scope;
        ASSERT_TRUE(write_metric(nested, bytes).ok());
        const std::byte* p = bytes.data();
        auto back = read_metric(p, bytes.data() + bytes.size());
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(p, bytes.data() + bytes.size());
        EXPECT_EQ(back->similarity("a", "b"), nested.similarity("a", "b"));
    }
    EXPECT_FALSE(CustomMetricsByName::active());
    const std::byte* p = bytes.data();
    // Once the scope has ended, the same bytes are refused.
    EXPECT_FALSE(read_metric(p, bytes.data() + bytes.size()).ok());  // not a file form
    ASSERT_TRUE(unregister_custom_metric("by_name"));
    CustomMetricsByName scope;
    p = bytes.data();
    // Back inside a scope but after unregistering, reading fails and the error names the missing
    // metric.
    auto gone = read_metric(p, bytes.data() + bytes.size());
    ASSERT_FALSE(gone.ok());
    EXPECT_NE(to_text(gone.error()).find("unknown metric: `by_name`"), std::string::npos);
}

TEST(Catalogue_Codec, RefusesCustomBadIndexAndTruncation) {
    std::vector<std::byte> out;
    auto s = write_metric(variant::MongeElkan{InnerMetric(Metric(variant::Custom{
                              "c", std::make_shared<Echo>(1.0)}))},
                          out);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(to_text(s.error()),
              "invalid configuration: serialization failed: the enum variant Metric::Custom "
              "cannot be serialized");
    // The failed write leaves the output empty even though the custom metric is nested inside
    // Monge-Elkan.
    EXPECT_TRUE(out.empty());

    // These four bytes give a variant index the reader rejects. The error must cite the valid
    // range ending at 21.
    const std::byte bad[4] = {std::byte{21}, std::byte{0}, std::byte{0}, std::byte{0}};
    const std::byte* p = bad;
    auto r = read_metric(p, bad + 4);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(to_text(r.error()).find("variant index 0 <= i < 21"), std::string::npos);
    EXPECT_NE(to_text(r.error()).find("21"), std::string::npos);

    for (const Metric& m : every_kind()) {
        std::vector<std::byte> bytes;
        ASSERT_TRUE(write_metric(m, bytes).ok());
        // Every proper prefix of a valid encoding, including the empty one, must fail with the
        // same end-of-file error.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            const std::byte* q = bytes.data();
            auto t = read_metric(q, bytes.data() + cut);
            ASSERT_FALSE(t.ok());
            EXPECT_EQ(to_text(t.error()),
                      "invalid configuration: deserialization failed: io error: unexpected end of file")
                << m.name() << " cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace vorlith::metrics
