// MmapNgramIndex: a read-only n-gram index kept in a file of its own format, written once
// by build_and_save and read by open. "Memory-mapped" names the format's purpose; the
// file is not mapped: open reads the whole image into memory with one large read, so an
// opened index keeps answering, unchanged, whatever later happens to its file (a live
// mapping of a file another process truncates would crash the reader).
//
// File (little-endian, no padding): "IGNV", version u32 = 1, n u32, string count S u32,
// string-table offset u64, n-gram count G u32, then G entries (key length u16, key bytes,
// posting count u32, postings u32 each, ascending with repetition) sorted by key bytes,
// then at the string-table offset S entries (length u32, UTF-8 bytes).
//
// open checks every table against the image: the n-gram table must end by the string
// table, the string table must hold S entries, every posting must name a string; the
// offset of each string is computed once, so get_string is O(1) and never reads outside
// the image. The posting lists stay in the image: open builds only a table of where each
// n-gram's entry lies (one block, no allocation per n-gram or per string). Queries count
// shared n-grams as NgramIndex does (equal counts in index order).
// Thread-safety: immutable after open.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorlith/index/ngram_index.hpp"

namespace vorlith::index {

// A failure of build_and_save or open: its whole message (no prefix).
struct IoError {
    std::string message;
};

class MmapNgramIndex {
  public:
    // Writes the index of strings to path (a temporary file renamed over path). Input
    // that does not fit the format's field widths is refused before anything is written.
    static std::optional<IoError> build_and_save(std::span<const std::string_view> strings,
                                                 std::uint64_t n, const std::string& path);
    static std::variant<MmapNgramIndex, IoError> open(const std::string& path);
    // The index of an image already in memory (the bytes are taken).
    static std::variant<MmapNgramIndex, IoError> from_image(std::vector<std::byte> image);

    // String i; nothing when i >= S or its bytes are not valid UTF-8.
    std::optional<std::string_view> get_string(std::uint64_t i) const;

    std::vector<NgramMatch> search(std::string_view query, std::uint64_t threshold) const;
    std::vector<NgramMatch> search_top_k(std::string_view query, std::uint64_t k) const;

    std::uint64_t size() const noexcept { return offsets_.size(); }
    std::uint64_t n() const noexcept { return n_; }
    // The whole image, as from_image takes it.
    std::span<const std::byte> image() const noexcept { return {image_.data(), image_.size()}; }
    std::uint64_t memory_usage() const;

  private:
    // The first `keep` matches sharing at least max(threshold, 1) n-grams.
    std::vector<NgramMatch> matches(std::string_view query, std::uint64_t threshold, std::uint64_t keep) const;
    static std::variant<MmapNgramIndex, IoError> decode(ByteImage image);
    // The posting list of gram; count 0 when there is none.
    PackedList postings_of(std::string_view gram) const noexcept;

    // Where an n-gram's entry lies in the image: its key at `at` (0: a free slot), then
    // the posting count and the postings.
    struct Slot {
        std::uint64_t at = 0;
        std::uint32_t count = 0;
        std::uint16_t length = 0;
    };

    ByteImage image_;
    std::vector<std::uint64_t> offsets_;  // of each string's bytes in image_
    std::vector<Slot> slots_;             // open addressing, a power of two of them
    std::uint64_t posting_memory_ = 0;    // the estimate's share for the posting lists
    std::uint64_t n_ = 0;
};

}  // namespace vorlith::index
