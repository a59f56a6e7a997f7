// Little-endian binary encoding shared by everything the system writes to files:
// fixed-width integers, IEEE-754 doubles, booleans and length-prefixed strings, with
// no padding or alignment. ByteReader checks every length against the bytes that are
// left before it reads or allocates, so truncated or corrupt input is an error value,
// never a crash. Not thread-safe per object.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/result.hpp"

namespace vorlith::io {

class ByteWriter {
  public:
    explicit ByteWriter(std::vector<std::byte>& out) : out_(out) {}

    void u8(std::uint8_t v) { out_.push_back(static_cast<std::byte>(v)); }
    void u32(std::uint32_t v) { put(v); }
    void u64(std::uint64_t v) { put(v); }
    void f64(double v) { put(std::bit_cast<std::uint64_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void str(std::string_view s) {
        u64(s.size());
        const auto* p = reinterpret_cast<const std::byte*>(s.data());
        out_.insert(out_.end(), p, p + s.size());
    }

  private:
    template <class T>
    void put(T v) {
        static_assert(std::endian::native == std::endian::little, "little-endian host assumed");
        std::byte b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        out_.insert(out_.end(), b, b + sizeof(T));
    }
    std::vector<std::byte>& out_;
};

// Failures are InvalidConfig "deserialization failed: <detail>".
class ByteReader {
  public:
    ByteReader(const std::byte* p, const std::byte* limit) : p_(p), limit_(limit) {}

    std::size_t remaining() const noexcept { return static_cast<std::size_t>(limit_ - p_); }
    const std::byte* position() const noexcept { return p_; }

    Result<std::uint8_t> u8() { return get<std::uint8_t>(); }
    Result<std::uint32_t> u32() { return get<std::uint32_t>(); }
    Result<std::uint64_t> u64() { return get<std::uint64_t>(); }
    Result<double> f64() {
        auto bits = get<std::uint64_t>();
        if (!bits) return std::move(bits).error();
        return std::bit_cast<double>(*bits);
    }
    Result<bool> boolean();
    Result<std::string> str();

    static VorlithError failure(std::string detail) {
        return invalid_config("deserialization failed: " + std::move(detail));
    }
    static VorlithError end_of_file() { return failure("io error: unexpected end of file"); }

  private:
    template <class T>
    Result<T> get() {
        if (remaining() < sizeof(T)) return end_of_file();
        T v;
        std::memcpy(&v, p_, sizeof(T));
        p_ += sizeof(T);
        return v;
    }
    const std::byte* p_;
    const std::byte* limit_;
};

}  // namespace vorlith::io
