/*
 * Parses a docstring's leading text signature 'name(params)\n--\n\n' into a Signature. The result
 * holds the name, a display name, each parameter with its kind, default and interned name, and the
 * positional bounds. split_params cuts the list at top-level commas, and parse_literal turns each
 * default's text into an object. Any malformed signature raises SystemError quoting the doc.
 */
#include "kit/signature.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kit/ref.hpp"

namespace vorlith::py {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Splits the parameter list at top-level commas (quotes may hold commas).
std::vector<std::string_view> split_params(std::string_view list) {
    // Example: "a, b='x,y'" gives a and b='x,y'; an empty list gives nothing, while "a," gives a
    // and an empty item that parse rejects.
    std::vector<std::string_view> out;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quote != 0) {
            // A backslash inside quotes skips the next character, so an escaped quote does not
            // close the string.
            if (c == '\\') ++i;
            else if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            out.push_back(trim(list.substr(start, i - start)));
            start = i + 1;
        }
    }
    const std::string_view last = trim(list.substr(start));
    if (!last.empty() || !out.empty()) out.push_back(last);
    return out;
}

// A new reference to the literal's value, or null (no exception set) when the text is
// not a literal this kit accepts.
PyObject* parse_literal(std::string_view text) {
    if (text == "None") return Py_NewRef(Py_None);
    // A default shown as "..." is supplied by the binding (Call::f64_or).
    if (text == "...") return Py_NewRef(Py_Ellipsis);
    if (text == "True") return Py_NewRef(Py_True);
    if (text == "False") return Py_NewRef(Py_False);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front()) {
        std::string value;
        for (std::size_t i = 1; i + 1 < text.size(); ++i) {
            // The backslash is dropped and the next character kept as is, so \n in the text yields
            // n; a backslash right before the closing quote is kept.
            if (text[i] == '\\' && i + 2 < text.size()) ++i;
            value.push_back(text[i]);
        }
        return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
    }
    const std::string s(text);
    if (s.empty()) return nullptr;
    char* end = nullptr;
    // strtoll and strtod report overflow only through errno, so errno is cleared before each.
    errno = 0;
    const long long i = std::strtoll(s.c_str(), &end, 10);
    // The whole text must be consumed: "12" is an int, "1.5" stops strtoll at the dot and falls to
    // strtod, and "1e400" overflows to null.
    if (errno == 0 && end == s.c_str() + s.size()) return PyLong_FromLongLong(i);
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    if (errno == 0 && end == s.c_str() + s.size()) return PyFloat_FromDouble(d);
    return nullptr;
}

bool fail(const char* doc, const char* why) {
    PyErr_Format(PyExc_SystemError, "bad text signature (%s): %.200s", why, doc);
    return false;
}

}  // namespace

bool Signature::parse(const char* doc) {
    const std::string_view text(doc);
    const std::size_t open = text.find('(');
    const std::size_t marker = text.find(")\n--\n\n");
    if (open == std::string_view::npos || marker == std::string_view::npos || marker < open)
        return fail(doc, "expected 'name(params)\\n--\\n\\n'");
    // For 'similarity($self)\n--\n\n...' the name is similarity and the display is similarity().
    name_ = std::string(text.substr(0, open));
    display_ = name_ + "()";
    params_.clear();
    bool keyword_only = false;
    bool seen_default = false;
    for (std::string_view p : split_params(text.substr(open + 1, marker - open - 1))) {
        if (p.empty()) return fail(doc, "empty parameter");
        if (p == "$self" || p == "$type" || p == "$module") {
            if (!params_.empty() || is_method_) return fail(doc, "$self must come first");
            is_method_ = p == "$self";
            continue;
        }
        if (p == "/") {
            // A slash makes every parameter listed so far positional-only.
            for (auto& q : params_) q.kind = ParamKind::PositionalOnly;
            continue;
        }
        if (p == "*") {
            keyword_only = true;
            continue;
        }
        Param param;
        const std::size_t eq = p.find('=');
        param.name = std::string(trim(p.substr(0, eq)));
        if (eq != std::string_view::npos) {
            param.default_ = parse_literal(trim(p.substr(eq + 1)));
            if (param.default_ == nullptr) {
                if (PyErr_Occurred()) return false;
                return fail(doc, "default is not a literal");
            }
            seen_default = true;
        } else if (seen_default && !keyword_only) {
            return fail(doc, "required parameter after a default");
        }
        param.kind = keyword_only ? ParamKind::KeywordOnly : ParamKind::PositionalOrKeyword;
        param.interned = PyUnicode_InternFromString(param.name.c_str());
        if (param.interned == nullptr) return false;
        params_.push_back(std::move(param));
    }
    if (params_.size() > kMaxParams) return fail(doc, "too many parameters");
    max_positional_ = 0;
    min_positional_ = 0;
    // Example: (a, b=1, *, c) gives at most 2 and at least 1 positional arguments.
    for (const auto& q : params_) {
        if (q.kind == ParamKind::KeywordOnly) break;
        ++max_positional_;
        if (q.required()) min_positional_ = max_positional_;
    }
    return true;
}

// Linear search by name; -1 when absent.
int Signature::index_of(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (params_[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace vorlith::py
