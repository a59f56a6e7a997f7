/*
 * Writes and reads a single-file n-gram index. build_and_save splits each string into n-grams and
 * groups the string numbers under each n-gram. It then writes a 28-byte header, the n-gram table
 * sorted by key bytes, and the strings, each behind a 4-byte length. decode checks every count and
 * offset against the image size, then builds an open-addressing table of Slots that hold byte
 * offsets into the kept image rather than copies of keys or lists. Searches hash each query n-gram
 * into that table, pass the posting lists (still in the image) to count_shared, and copy out only
 * the winning strings.
 */
#include "vorlith/index/mmap_ngram.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include "vorlith/parallel/stop.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::index {

namespace {

// The first four bytes of the file; decode rejects an image whose first four bytes differ.
constexpr char kMagic[4] = {'I', 'G', 'N', 'V'};
// Header layout: magic at 0, version at 4, n at 8, string count at 12, string table offset (8
// bytes) at 16 and n-gram count at 24, 28 bytes in all.
constexpr std::size_t kHeaderBytes = 28;
constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();

// Appends the object bytes of v in host byte order; get reads them back the same way.
template <class T>
void put(std::vector<std::byte>& out, T v) {
    const auto* p = reinterpret_cast<const std::byte*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}
void put_bytes(std::vector<std::byte>& out, std::string_view s) {
    const auto* p = reinterpret_cast<const std::byte*>(s.data());
    out.insert(out.end(), p, p + s.size());
}

// Reads a T from any address: memcpy works where p is not aligned for T, as inside the n-gram
// table.
template <class T>
T get(const std::byte* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

IoError invalid(std::string what) { return IoError{std::move(what)}; }

}  // namespace

std::optional<IoError> MmapNgramIndex::build_and_save(std::span<const std::string_view> strings,
                                                      std::uint64_t n, const std::string& path) {
    // Counts and lengths are stored in 32 bits and n-gram lengths in 16, so input that cannot be
    // written is refused before anything is built.
    if (n > kU32) return invalid("n of " + std::to_string(n) + " exceeds the format's limit of 4294967295");
    if (strings.size() > kU32) {
        return invalid(std::to_string(strings.size()) +
                       " strings exceed the format's limit of 4294967295");
    }
    std::map<std::string_view, std::vector<std::uint32_t>> table;  // sorted by key bytes
    const parallel::Checkpoint checkpoint;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        checkpoint.check();
        if (strings[i].size() > kU32) {
            return invalid("string " + std::to_string(i) + " of " + std::to_string(strings[i].size()) +
                           " bytes exceeds the format's limit of 4294967295");
        }
        // Strings are visited in increasing order, so each posting list comes out ascending; an
        // n-gram that occurs twice in one string puts that string's number in its list twice.
        for (std::string_view g : char_ngrams(strings[i], n)) {
            if (g.size() > 65535) {
                return invalid("an n-gram of " + std::to_string(g.size()) +
                               " bytes exceeds the format's limit of 65535");
            }
            auto& list = table[g];
            if (list.size() == kU32) {
                return invalid("a posting list exceeds the format's limit of 4294967295 entries");
            }
            list.push_back(static_cast<std::uint32_t>(i));
        }
    }
    if (table.size() > kU32) return invalid("the n-grams exceed the format's limit of 4294967295");
    std::vector<std::byte> out;
    put_bytes(out, std::string_view(kMagic, 4));
    put<std::uint32_t>(out, 1);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(n));
    put<std::uint32_t>(out, static_cast<std::uint32_t>(strings.size()));
    // Placeholder for the string table offset, patched at byte 16 once the n-gram table's size is
    // known.
    put<std::uint64_t>(out, 0);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(table.size()));
    // Each entry is a 2-byte key length, the key bytes, a 4-byte entry count, then 4 bytes per
    // string number.
    for (const auto& [key, list] : table) {
        put<std::uint16_t>(out, static_cast<std::uint16_t>(key.size()));
        put_bytes(out, key);
        put<std::uint32_t>(out, static_cast<std::uint32_t>(list.size()));
        for (std::uint32_t i : list) put(out, i);
    }
    const std::uint64_t table_offset = out.size();
    std::memcpy(out.data() + 16, &table_offset, 8);
    for (std::string_view s : strings) {
        put<std::uint32_t>(out, static_cast<std::uint32_t>(s.size()));
        put_bytes(out, s);
    }
    // replace_file writes a temporary file and renames it over path, so a failed save leaves any
    // earlier file in place.
    if (const int err = replace_file(path, out); err != 0) return IoError{os_error_text(err)};
    return std::nullopt;
}

std::variant<MmapNgramIndex, IoError> MmapNgramIndex::open(const std::string& path) {
    ByteImage image;
    if (const int err = read_whole_file(path, image); err != 0) return IoError{os_error_text(err)};
    return decode(std::move(image));
}

std::variant<MmapNgramIndex, IoError> MmapNgramIndex::from_image(std::vector<std::byte> image) {
    // Copies the vector's bytes into a ByteImage, whose memory the index then owns.
    return decode(ByteImage(std::span<const std::byte>(image)));
}

std::variant<MmapNgramIndex, IoError> MmapNgramIndex::decode(ByteImage image) {
    const std::size_t size = image.size();
    if (size < kHeaderBytes) return invalid("file too small");
    const std::byte* base = image.data();
    if (std::memcmp(base, kMagic, 4) != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", get<std::uint32_t>(base));
        return invalid(std::string("invalid magic: 0x") + hex);
    }
    if (const auto version = get<std::uint32_t>(base + 4); version != 1)
        return invalid("unsupported version: " + std::to_string(version));
    MmapNgramIndex index;
    index.n_ = get<std::uint32_t>(base + 8);
    // The string count is widened to 64 bits so that comparisons and arithmetic against it cannot
    // wrap.
    const std::uint64_t strings = get<std::uint32_t>(base + 12);
    const std::uint64_t table_offset = get<std::uint64_t>(base + 16);
    const std::uint64_t grams = get<std::uint32_t>(base + 24);
    if (table_offset < kHeaderBytes || table_offset > size)
        return invalid("string table offset " + std::to_string(table_offset) + " lies outside the file");
    // The n-gram table: entries of 6 bytes at least, all before the string table.
    if (grams > (table_offset - kHeaderBytes) / 6) return invalid("n-gram table runs past the string table");
    // The table of slots grows with the entries read (at most half of it in use), so a
    // count that announces more entries than the file holds allocates nothing for them.
    std::uint64_t used = 0;
    // The slot count is a power of two (64, then doubling), so mask turns a hash into a slot
    // index.
    std::uint64_t mask = 0;
    auto grow = [&] {
        std::vector<Slot> old = std::move(index.slots_);
        index.slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
        mask = index.slots_.size() - 1;
        for (const Slot& slot : old) {
            // at == 0 marks an empty slot; a real key starts at byte 30 or later, after the header
            // and its length field.
            if (slot.at == 0) continue;
            const std::string_view key(reinterpret_cast<const char*>(base + slot.at), slot.length);
            std::uint64_t s = std::hash<std::string_view>{}(key) & mask;
            while (index.slots_[s].at != 0) s = (s + 1) & mask;
            index.slots_[s] = slot;
        }
    };
    // What each distinct n-gram adds to the estimate: a map node, the key's string and a
    // list of 8-byte entries.
    const std::uint64_t short_key = std::string().capacity();
    // at walks the n-gram table and never passes table_offset, so every bounds test subtracts at
    // from table_offset and no sum can overflow.
    std::uint64_t at = kHeaderBytes;
    for (std::uint64_t k = 0; k < grams; ++k) {
        if (table_offset - at < 2) return invalid("n-gram table runs past the string table");
        const std::uint64_t len = get<std::uint16_t>(base + at);
        const std::uint64_t key_at = at + 2;
        at = key_at;
        // len + 4 covers the key and the count that follows it.
        if (table_offset - at < len + 4) return invalid("n-gram table runs past the string table");
        const std::string_view key(reinterpret_cast<const char*>(base + at), static_cast<std::size_t>(len));
        if (!text::is_valid_utf8(key)) return invalid("invalid utf-8 sequence in an n-gram");
        at += len;
        const std::uint64_t count = get<std::uint32_t>(base + at);
        at += 4;
        if ((table_offset - at) / 4 < count) return invalid("n-gram table runs past the string table");
        // The largest entry is found first, so a valid list costs one pass; only an out-of-range
        // list is scanned again, and that scan stops at the first bad entry, which must exist.
        std::uint32_t largest = 0;
        for (std::uint64_t j = 0; j < count; ++j) largest = std::max(largest, get<std::uint32_t>(base + at + 4 * j));
        if (count != 0 && largest >= strings) {
            for (std::uint64_t j = 0;; ++j) {
                if (const std::uint64_t i = get<std::uint32_t>(base + at + 4 * j); i >= strings) {
                    return invalid("a posting names string " + std::to_string(i) + " of " + std::to_string(strings));
                }
            }
        }
        at += 4 * count;
        // The later entry of a key listed twice wins.
        if (2 * (used + 1) > index.slots_.size()) grow();
        std::uint64_t s = std::hash<std::string_view>{}(key) & mask;
        for (;; s = (s + 1) & mask) {
            Slot& slot = index.slots_[s];
            if (slot.at == 0) {
                // A new key adds a node and its key string to the estimate, at least an empty
                // string's capacity; a repeated key first removes its earlier list.
                index.posting_memory_ += 48 + std::max(short_key, len);
                ++used;
                break;
            }
            if (slot.length == len && std::memcmp(base + slot.at, key.data(), key.size()) == 0) {
                index.posting_memory_ -= 8 * std::uint64_t{slot.count};
                break;
            }
        }
        // The slot records where the key starts; the count and list follow the key directly, which
        // postings_of relies on.
        index.slots_[s] = Slot{key_at, static_cast<std::uint32_t>(count), static_cast<std::uint16_t>(len)};
        index.posting_memory_ += 8 * count;
    }
    // The string table: S entries of 4 bytes at least, inside the file.
    if (strings > (size - table_offset) / 4) return invalid("string table runs past the end of the file");
    // offsets_[k] is the byte just after string k's 4-byte length, so get_string reads that length
    // at offsets_[k] - 4.
    index.offsets_.resize(static_cast<std::size_t>(strings));
    at = table_offset;
    for (std::uint64_t k = 0; k < strings; ++k) {
        if (size - at < 4) return invalid("string table runs past the end of the file");
        const std::uint64_t len = get<std::uint32_t>(base + at);
        at += 4;
        if (size - at < len) return invalid("string table runs past the end of the file");
        index.offsets_[k] = at;
        at += len;
    }
    // Moving the image last is fine: slots and offsets hold byte offsets, not pointers.
    index.image_ = std::move(image);
    return index;
}

PackedList MmapNgramIndex::postings_of(std::string_view gram) const noexcept {
    // Keys are stored with 16-bit lengths, so a longer gram cannot be present; an index with no
    // n-grams has no slots to probe.
    if (slots_.empty() || gram.size() > 65535) return {};
    const std::uint64_t mask = slots_.size() - 1;
    const std::byte* base = image_.data();
    for (std::uint64_t s = std::hash<std::string_view>{}(gram) & mask;; s = (s + 1) & mask) {
        const Slot& slot = slots_[s];
        if (slot.at == 0) return {};
        // On a match, the list begins after the key and its 4-byte count.
        if (slot.length == gram.size() && std::memcmp(base + slot.at, gram.data(), gram.size()) == 0)
            return PackedList{base + slot.at + slot.length + 4, slot.count};
    }
}

std::optional<std::string_view> MmapNgramIndex::get_string(std::uint64_t i) const {
    if (i >= offsets_.size()) return std::nullopt;
    const std::uint64_t at = offsets_[i];
    const std::string_view s(reinterpret_cast<const char*>(image_.data() + at),
                             get<std::uint32_t>(image_.data() + at - 4));
    // decode does not check the strings, so each is checked on read and an invalid one yields
    // nullopt.
    if (!text::is_valid_utf8(s)) return std::nullopt;
    return s;
}

std::vector<NgramMatch> MmapNgramIndex::matches(std::string_view query, std::uint64_t threshold,
                                                std::uint64_t keep) const {
    std::vector<PackedList> lists;
    // A query n-gram that occurs twice adds its list twice, so it counts twice; n-grams absent
    // from the index add nothing.
    for (std::string_view g : char_ngrams(query, n_)) {
        if (const PackedList list = postings_of(g); list.data != nullptr) lists.push_back(list);
    }
    std::vector<NgramMatch> out;
    bool dropped = false;
    // With no ledger, count_shared filters out no string as deleted.
    for (const auto& [i, c] :
         count_shared(std::span<const PackedList>(lists), threshold, offsets_.size(), nullptr, keep)) {
        if (auto s = get_string(i)) {
            out.push_back(NgramMatch{std::string(*s), i, c});
        } else {
            dropped = true;
        }
    }
    // A string that is not valid UTF-8 is no result; the next candidates take its place.
    if (dropped && keep != UINT64_MAX) {
        out = matches(query, threshold, UINT64_MAX);
        if (out.size() > keep) out.resize(static_cast<std::size_t>(keep));
    }
    return out;
}

std::vector<NgramMatch> MmapNgramIndex::search(std::string_view query, std::uint64_t threshold) const {
    return matches(query, threshold, UINT64_MAX);
}

std::vector<NgramMatch> MmapNgramIndex::search_top_k(std::string_view query, std::uint64_t k) const {
    if (k == 0) return {};
    // Threshold 1 makes every string that shares at least one n-gram a candidate.
    return matches(query, 1, k);
}

std::uint64_t MmapNgramIndex::memory_usage() const {
    // Adds the image's bytes to posting_memory_, the per-n-gram estimate that decode accumulated.
    return image_.size() + 112 + posting_memory_;
}

}  // namespace vorlith::index
