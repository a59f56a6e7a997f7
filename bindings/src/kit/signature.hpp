// Signature: the parameters of one host callable, parsed from its text signature
// "name(a, b, n=2)\n--\n\ndocstring" — the one source of its parameter names, order
// and defaults. Parsed once at module initialisation; a malformed text, or a default
// that is not a literal (None, True, False, an int, a float, a quoted string, or
// "..." for a default whose value the binding supplies), fails the import.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorlith::py {

enum class ParamKind { PositionalOnly, PositionalOrKeyword, KeywordOnly };

struct Param {
    std::string name;
    PyObject* interned = nullptr;   // the name as an interned str (owned for the process)
    PyObject* default_ = nullptr;   // owned for the process; null when required
    ParamKind kind = ParamKind::PositionalOrKeyword;
    bool required() const noexcept { return default_ == nullptr; }
};

class Signature {
  public:
    static constexpr std::size_t kMaxParams = 24;

    // Parses doc; on failure sets a host exception (SystemError naming the text) and
    // returns false.
    bool parse(const char* doc);

    const std::string& name() const noexcept { return name_; }
    // "name()": how argument errors name the callable.
    const std::string& display() const noexcept { return display_; }
    bool is_method() const noexcept { return is_method_; }
    const std::vector<Param>& params() const noexcept { return params_; }
    std::size_t max_positional() const noexcept { return max_positional_; }
    std::size_t min_positional() const noexcept { return min_positional_; }

    // Index of the parameter called name, or -1.
    int index_of(std::string_view name) const noexcept;

  private:
    std::string name_;
    std::string display_;
    bool is_method_ = false;
    std::vector<Param> params_;
    std::size_t max_positional_ = 0;  // parameters that may be given by position
    std::size_t min_positional_ = 0;  // leading required ones among them
};

}  // namespace vorlith::py
