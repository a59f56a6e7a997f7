// Regular-expression replacement. Patterns use a Perl-style, Unicode-aware syntax
// without look-around and back-references, matched in linear time (RE2). In a
// replacement, $name or ${name} inserts the capture group with that number or name
// (an unknown group inserts nothing) and $$ inserts a dollar sign; every other
// character is literal. A compiled RegexReplacer is immutable and may be shared by
// any number of threads. Replacing is linear in the length of the text; the engine
// tracks only the groups the replacement refers to.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vorlith/result.hpp"

namespace vorlith::preprocess {

class RegexReplacer {
  public:
    // Fails with InvalidConfig "invalid regex: <description>" when the pattern does
    // not compile, gives two groups one name, or is too large. Sizes count the
    // engine's instructions (a Unicode class such as \w takes about 1,400): the
    // compiled program may have at most 32,768 of them, and that size times the
    // groups the replacement needs (group 0 up to the highest group it refers to) may
    // be at most 4,194,304 (2^22), which bounds the work and memory of tracking them.
    static Result<RegexReplacer> compile(std::string_view pattern, std::string replacement);

    // Every non-overlapping match of s, left to right, replaced. An empty match right
    // after the previous match is skipped.
    std::string replace_all(std::string_view s) const;

  private:
    struct Impl;
    explicit RegexReplacer(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// Compiles pattern and replaces every match in s.
Result<std::string> regex_replace(std::string_view s, std::string_view pattern,
                                  std::string_view replacement);

}  // namespace vorlith::preprocess
