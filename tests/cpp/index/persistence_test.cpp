/*
 * Tests the byte formatter, the file save/load path and the decoding helpers. The save/load tests
 * run in a per-process temporary folder. They check that a save writes exactly the encoded bytes
 * and leaves no stray files, that a failed save keeps the old file, that a directory target is
 * refused and that a symbolic link is written through. The decoding helpers checked are element
 * counts against remaining bytes, a run-based UTF-8 check against a whole-text check, and option
 * tags limited to 0 and 1.
 */
#include "vorlith/index/persistence.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace vorlith::index {
namespace {

namespace fs = std::filesystem;

TEST(FormatBytes, BoundariesAndRounding) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},  // 1.25: a tie, rounds to even
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {~std::uint64_t{0}, "17179869184.0 GB"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(format_bytes(n), text) << n;
}

// A record of a string and a u64, enough to exercise the save and load path.
struct Pair {
    std::string s;
    std::uint64_t n = 0;
    // Writes the string before the number, and decode must read them back in that order.
    Status encode(Encoder& e) const {
        e.str(s);
        e.u64(n);
        return ok_status();
    }
    // Each failed read returns its error at once, so a short buffer never produces a partial Pair.
    static Result<Pair> decode(io::ByteReader& r) {
        auto s = r.str();
        if (!s) return std::move(s).error();
        auto n = r.u64();
        if (!n) return std::move(n).error();
        return Pair{std::move(s).value(), *n};
    }
};

class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps parallel test processes out of each other's folders.
        dir_ = fs::temp_directory_path() / ("vorlith_persist_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(TempDir, SaveWritesTheExactEncodingAndLoadReadsItBack) {
    const auto path = (dir_ / "p.bin").string();
    ASSERT_TRUE(save_to_file(Pair{"ab", 7}, path).ok());
    // The expected size is eight bytes before the two characters and eight for the number, with no
    // header added by the save.
    EXPECT_EQ(fs::file_size(path), 8u + 2 + 8);
    auto back = load_from_file<Pair>(path);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->s, "ab");
    EXPECT_EQ(back->n, 7u);
    // Nothing but the target is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(TempDir, AFailedSaveLeavesThePreviousFileIntact) {
    const auto path = (dir_ / "keep.bin").string();
    ASSERT_TRUE(save_to_file(Pair{"old", 1}, path).ok());
    // A read-only folder: the temporary file cannot be created.
    ::chmod(dir_.c_str(), 0500);
    auto s = save_to_file(Pair{"new", 2}, path);
    ::chmod(dir_.c_str(), 0700);
    if (::geteuid() != 0) {  // root writes anywhere
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(to_text(s.error()).rfind("invalid configuration: failed to write file: ", 0), 0u);
    }
    auto back = load_from_file<Pair>(path);
    ASSERT_TRUE(back.ok());
    // If the save did succeed, as for root, the new content must be what loads back.
    EXPECT_EQ(back->s, s.ok() ? "new" : "old");
}

TEST_F(TempDir, SavingOverADirectoryFailsAndKeepsIt) {
    auto s = save_to_file(Pair{"x", 1}, dir_.string());
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(to_text(s.error()).rfind("invalid configuration: failed to write file: ", 0), 0u);
    EXPECT_TRUE(fs::is_directory(dir_));
}

TEST_F(TempDir, ASymbolicLinkIsFollowedAndKept) {
    const auto target = (dir_ / "real.bin").string();
    const auto link = (dir_ / "link.bin").string();
    ASSERT_TRUE(save_to_file(Pair{"a", 1}, target).ok());
    fs::create_symlink(target, link);
    // The save goes to the link's target: the link stays a link and the target holds the new
    // record.
    ASSERT_TRUE(save_to_file(Pair{"b", 2}, link).ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(load_from_file<Pair>(target)->s, "b");
}

TEST_F(TempDir, ReadFailuresAndTruncation) {
    auto missing = load_from_file<Pair>((dir_ / "none").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(to_text(missing.error()).rfind("invalid configuration: failed to read file: ", 0), 0u);

    const auto path = (dir_ / "t.bin").string();
    ASSERT_TRUE(save_to_file(Pair{"abc", 9}, path).ok());
    // Dropping the last byte cuts the trailing u64 short, which must give an end-of-file error.
    fs::resize_file(path, fs::file_size(path) - 1);
    auto cut = load_from_file<Pair>(path);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(to_text(cut.error()),
              "invalid configuration: deserialization failed: io error: unexpected end of file");
}

TEST(ReadCount, AnnouncedElementsMustFitTheRemainingBytes) {
    std::vector<std::byte> buf(8 + 16);
    const std::uint64_t n = 2;
    std::memcpy(buf.data(), &n, 8);
    io::ByteReader ok(buf.data(), buf.data() + buf.size());
    // The count is 2. With 8-byte elements that needs 16 bytes, which exactly fits the 16 left.
    // With 9-byte elements it needs 18, which does not fit.
    EXPECT_TRUE(read_count(ok, 8).ok());
    io::ByteReader too_many(buf.data(), buf.data() + buf.size());
    EXPECT_FALSE(read_count(too_many, 9).ok());
}

// The run-by-run check agrees with a check of the whole text: random mixes of ASCII and
// pieces of characters (lead bytes, continuations, surrogates, overlong forms) that fall
// on and across 8-byte words.
TEST(Utf8ByRuns, AgreesWithTheWholeTextCheck) {
    const std::vector<std::string> pieces = {"a", "bcdefgh", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                             "\xC3", "\xA9", "\xED\xA0\x80", "\xC0\x80", "\xF4\x90\x80\x80",
                                             "\xFF", " "};
    std::mt19937_64 rng(3);
    int invalid = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        const auto count = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int k = 0; k < count; ++k) s += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        const bool want = text::is_valid_utf8(s);
        invalid += want ? 0 : 1;
        ASSERT_EQ(valid_utf8_by_runs(s), want) << testing::PrintToString(s);
    }
    // Requiring over 100 invalid texts makes sure the failing side of the check is actually
    // exercised.
    EXPECT_GT(invalid, 100);
}

TEST(OptionTag, OnlyZeroAndOne) {
    for (int tag : {0, 1, 2, 255}) {
        const std::byte b{static_cast<unsigned char>(tag)};
        io::ByteReader r(&b, &b + 1);
        auto got = read_option_tag(r);
        if (tag <= 1) {
            ASSERT_TRUE(got.ok());
            // Tag 1 means present and tag 0 means absent.
            EXPECT_EQ(*got, tag == 1);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(to_text(got.error()),
                      "invalid configuration: deserialization failed: tag for enum is not valid, "
                      "found " + std::to_string(tag));
        }
    }
}

}  // namespace
}  // namespace vorlith::index
