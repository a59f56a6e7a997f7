// Unicode meaning for the Perl classes of regular-expression patterns. The engine
// reads \d, \s and \w (and their negations) as ASCII classes; the patterns of this
// system mean the Unicode ones: \d a decimal digit (Nd), \s a White_Space character,
// \w a word character (Alphabetic, marks, Nd, Pc, Join_Control). This rewrites those
// escapes into explicit classes before compiling. Inside a bracketed class \d, \s, \w
// and \D are rewritten; \S and \W there keep the engine's ASCII meaning, since a
// negated set cannot be spelled as members of a union. \b and \B stay ASCII. Named
// groups may also be written (?<name>...), which becomes the engine's (?P<name>...).
#pragma once

#include <string>
#include <string_view>

namespace vorlith::preprocess::detail {

std::string with_unicode_perl_classes(std::string_view pattern);

}  // namespace vorlith::preprocess::detail
