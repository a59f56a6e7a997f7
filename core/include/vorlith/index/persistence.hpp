// Index files: one top-level record of an index in the little-endian encoding of
// io/bytes.hpp (no header, no padding), written with one call and read whole.
//
// An index type Index takes part by providing
//   Status Index::encode(Encoder& e) const;       // writes its fields in file order
//   static Result<Index> Index::decode(io::ByteReader& r);
// save_to_file runs encode twice, once counting and once filling a buffer of exactly
// that size, and replaces the file atomically (a temporary file in the same folder,
// renamed over the target), so that a failed save leaves the previous file intact.
// load_from_file reads the whole file and decodes one record from its start; bytes
// after the record are ignored. Decoders treat the bytes as outside input: every
// count is checked against the bytes left before anything is allocated.
//
// Failures are InvalidConfig with the messages "serialization failed: ...",
// "failed to write file: ...", "failed to read file: ..." and
// "deserialization failed: ...". Thread-safety: none beyond the caller's object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/io/bytes.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/result.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::index {

// Writes the encoding either into nothing (counting bytes) or into a buffer that the
// counting pass sized exactly.
class Encoder {
  public:
    // A counting encoder.
    Encoder() = default;
    // An encoder filling out, which holds exactly the bytes a counting pass counted.
    explicit Encoder(std::vector<std::byte>& out) : out_(out.data()), end_(out.data() + out.size()) {}

    std::size_t size() const noexcept { return size_; }

    void u8(std::uint8_t v) { put(&v, 1); }
    void u32(std::uint32_t v) { put_le(v); }
    void u64(std::uint64_t v) { put_le(v); }
    void f64(double v) { put_le(std::bit_cast<std::uint64_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void str(std::string_view s) {
        u64(s.size());
        put(s.data(), s.size());
    }
    // Fails for a custom metric ("serialization failed: ...").
    Status metric(const metrics::Metric& m);

  private:
    template <class T>
    void put_le(T v) {
        static_assert(std::endian::native == std::endian::little, "little-endian host assumed");
        put(&v, sizeof(T));
    }
    void put(const void* p, std::size_t n);

    std::byte* out_ = nullptr;
    std::byte* end_ = nullptr;
    std::size_t size_ = 0;
};

// A length prefix of a list whose elements take at least min_element_bytes each;
// fails when the bytes left cannot hold that many.
Result<std::uint64_t> read_count(io::ByteReader& r, std::size_t min_element_bytes);

// An optional-value tag: 0 (absent) or 1 (present).
Result<bool> read_option_tag(io::ByteReader& r);

// A length-prefixed string, viewed in place (valid while the bytes are). Its UTF-8 is
// checked unless the caller checks it later (see check_utf8).
enum class Utf8 { Check, Later };
Result<std::string_view> read_str_view(io::ByteReader& r, Utf8 utf8 = Utf8::Check);

// Whether text is valid UTF-8, checked run by run: ASCII bytes are whole characters and
// every byte of a longer character is above 0x7F, so text is valid exactly when each
// maximal run of such bytes is. Skips ASCII 8 bytes at a time.
bool valid_utf8_by_runs(std::string_view text) noexcept;

// The UTF-8 check deferred by read_str_view, over text, the strings back to back, whose
// pieces for_each(f) gives by calling f(view). The whole is checked in one pass: the
// pieces are valid exactly when the whole is and no piece starts inside a character.
template <class ForEach>
Status check_utf8(std::string_view text, ForEach&& for_each) {
    bool valid = valid_utf8_by_runs(text);
    if (valid && !text::is_ascii(text)) {
        for_each([&](std::string_view s) {
            valid = valid && (s.empty() || (static_cast<unsigned char>(s.front()) & 0xC0) != 0x80);
        });
    }
    if (valid) return ok_status();
    return io::ByteReader::failure("string is not valid utf8: invalid utf-8 sequence");
}

// A metric in its binary form.
Result<metrics::Metric> read_metric(io::ByteReader& r);

// The operating system's description of an errno value.
std::string os_error_text(int err);

// The bytes of a whole file in one block that is not zero-filled first; a large block
// asks for huge pages where the system offers them (fewer faults while it is filled).
class ByteImage {
  public:
    ByteImage() = default;
    // size bytes of unspecified value.
    explicit ByteImage(std::size_t size);
    // A copy of bytes.
    explicit ByteImage(std::span<const std::byte> bytes);

    std::byte* data() noexcept { return bytes_.get(); }
    const std::byte* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    // Keeps the first size bytes (size <= size()).
    void shrink(std::size_t size) noexcept { size_ = size; }

  private:
    struct Free {
        void operator()(std::byte* p) const noexcept;
    };
    std::unique_ptr<std::byte[], Free> bytes_;
    std::size_t size_ = 0;
};

// Reads the whole of a file into bytes with as few reads as its size allows; 0 or the
// errno of the failure.
int read_whole_file(const std::string& path, ByteImage& bytes);
// Replaces path by bytes: written to a new file in the same folder (mode 0666 less the
// umask, or the mode of the file replaced), then renamed over path. On failure path is
// unchanged and the temporary file removed. 0 or the errno of the failure.
int replace_file(const std::string& path, std::span<const std::byte> bytes);

// The whole of a file; "failed to read file: ..." on failure.
Result<ByteImage> read_file(const std::string& path);

// replace_file with "failed to write file: ..." on failure.
Status write_file_atomically(const std::string& path, const std::vector<std::byte>& bytes);

// The exact encoding of index.
template <class Index>
Result<std::vector<std::byte>> encode_to_bytes(const Index& index) {
    Encoder counter;
    if (auto s = index.encode(counter); !s) return std::move(s).error();
    std::vector<std::byte> bytes(counter.size());
    Encoder writer(bytes);
    if (auto s = index.encode(writer); !s) return std::move(s).error();
    return bytes;
}

// One index from the start of bytes (trailing bytes ignored).
template <class Index>
Result<Index> decode_from_bytes(const std::byte* p, const std::byte* limit) {
    io::ByteReader r(p, limit);
    return Index::decode(r);
}

template <class Index>
Status save_to_file(const Index& index, const std::string& path) {
    auto bytes = encode_to_bytes(index);
    if (!bytes) return std::move(bytes).error();
    return write_file_atomically(path, *bytes);
}

template <class Index>
Result<Index> load_from_file(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::move(bytes).error();
    return decode_from_bytes<Index>(bytes->data(), bytes->data() + bytes->size());
}

// A byte count as text: "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB", "2.5 GB" (one decimal,
// rounded as printf's %.1f rounds).
std::string format_bytes(std::uint64_t n);

}  // namespace vorlith::index
