// The ASCII letters of a UTF-8 text, case-converted, in a buffer that lives on the stack
// for names of usual length. Working on bytes is exact: every byte of a multi-byte
// UTF-8 sequence is >= 0x80, so it can never be taken for an ASCII letter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlith::phonetic::detail {

constexpr bool is_ascii_letter(unsigned char c) noexcept {
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}
constexpr char to_upper_ascii(char c) noexcept {
    return static_cast<char>(static_cast<unsigned char>(c) & 0xDF);
}
constexpr char to_lower_ascii(char c) noexcept {
    return static_cast<char>(static_cast<unsigned char>(c) | 0x20);
}
constexpr bool is_vowel(char c) noexcept {  // uppercase A, E, I, O, U
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

class Letters {
  public:
    enum class Case { Upper, Lower };

    explicit Letters(std::string_view text, Case to = Case::Upper) {
        char* out = inline_;
        if (text.size() > sizeof inline_) {
            heap_.resize(text.size());
            out = heap_.data();
        }
        const unsigned char flip = to == Case::Upper ? 0xDF : 0xFF;
        const unsigned char set = to == Case::Upper ? 0x00 : 0x20;
        std::size_t n = 0;
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (is_ascii_letter(c)) out[n++] = static_cast<char>((c & flip) | set);
        }
        data_ = out;
        size_ = n;
    }
    Letters(const Letters&) = delete;
    Letters& operator=(const Letters&) = delete;

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    std::string_view view() const noexcept { return {data_, size_}; }
    // The letter at i, or '\0' past either end (no letter is '\0').
    char at(std::size_t i) const noexcept { return i < size_ ? data_[i] : '\0'; }
    char operator[](std::size_t i) const noexcept { return data_[i]; }
    bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }

  private:
    char inline_[64];
    std::string heap_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// A short code assembled in place; codes of the bounded coders never outgrow it.
template <std::size_t N>
class CodeBuffer {
  public:
    void push(char c) noexcept {
        if (size_ < N) data_[size_++] = c;
    }
    std::size_t size() const noexcept { return size_; }
    bool full() const noexcept { return size_ == N; }
    std::string str() const { return std::string(data_, size_); }

  private:
    char data_[N];
    std::size_t size_ = 0;
};

}  // namespace vorlith::phonetic::detail
