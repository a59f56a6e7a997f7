/*
 * Lets core call registered host objects. Each adapter class overrides a core interface and hands
 * call_host two lambdas: one builds the host arguments and makes the call, the other converts the
 * result. An empty optional from call_host is replaced by the component's fallback. A blocker's
 * records are turned into dicts by host_records once per call, and key strs are shared across
 * records. The converters at the end either return a value or leave an exception set, which lets
 * call_host and registration's trial calls tell success from failure.
 */
#include "plugins/adapters.hpp"

#include <string_view>
#include <unordered_map>
#include <utility>

#include "kit/kit.hpp"

namespace vorlith::py {
namespace {

using record::FieldValue;
using record::RecordBatch;

// A str of a value's text form.
PyObject* text_form_of(const FieldValue& value) {
    // Text and date values are already strings and are passed as they are. Every other kind goes
    // through text_form.
    if (const std::string* text = value.text_or_date_if()) return py_str(*text);
    return py_str(value.text_form());
}

// The records of a batch as a new list of dicts (field name -> text form), in order.
PyObject* host_records(const RecordBatch& batch) {
    // Records mostly share their field names: one key object per name and call.
    std::unordered_map<std::string_view, Ref> keys;
    // The map's string_view keys point into the batch's field names, which outlive this call.
    return py_list(batch.records, [&](const record::Record& r) -> PyObject* {
        Ref dict = Ref::steal(PyDict_New());
        if (!dict) return nullptr;
        for (const auto& [name, value] : r.fields) {
            // operator[] inserts an empty Ref the first time a name is seen, and the next line
            // fills it. If py_str fails, the empty entry is left behind, but the whole call
            // returns null anyway.
            Ref& key = keys[name];
            if (!key) key = Ref::steal(py_str(name));
            if (!key) return nullptr;
            Ref text = Ref::steal(text_form_of(value));
            if (!text || PyDict_SetItem(dict.get(), key.get(), text.get()) < 0) return nullptr;
        }
        return dict.release();
    });
}

// A position given by the host: an int (or an object with __index__) >= 0.
bool position_of(PyObject* obj, std::uint64_t& out) {
    // PyNumber_Index accepts an int or any object with __index__, and raises TypeError for
    // anything else, such as a float.
    Ref index = Ref::steal(PyNumber_Index(obj));
    if (!index) return false;
    // A negative value raises OverflowError and yields (unsigned long long)-1. The PyErr_Occurred
    // check tells that apart from a real 2**64-1. Example: -3 gives false.
    out = PyLong_AsUnsignedLongLong(index.get());
    return !(out == static_cast<unsigned long long>(-1) && PyErr_Occurred());
}

PyObject* call_text(PyObject* func, std::string_view text) {
    // "s#" builds the argument from data and length, so a view that is not NUL-terminated is
    // passed correctly.
    return PyObject_CallFunction(func, "s#", text.data(), static_cast<Py_ssize_t>(text.size()));
}

class HostBlocker final : public blocking::CustomBlockerFn {
  public:
    explicit HostBlocker(PyObject* obj) : obj_(obj) {}

    blocking::Pairs dedup(const RecordBatch& batch) const override {
        return call_host(
                   [&]() -> PyObject* {
                       Ref records = Ref::steal(host_records(batch));
                       if (!records) return nullptr;
                       // "(O)" passes the list as the single argument. The call does not steal it,
                       // so the Ref releases the list afterwards.
                       return PyObject_CallMethod(obj_.get(), "block_dedup", "(O)", records.get());
                   },
                   pairs_of)
            .value_or(blocking::Pairs{});
    }

    blocking::Pairs link(const RecordBatch& left, const RecordBatch& right) const override {
        return call_host(
                   [&]() -> PyObject* {
                       Ref l = Ref::steal(host_records(left));
                       if (!l) return nullptr;
                       // The right list is only built once the left one exists. A failure on
                       // either returns null before the method is called.
                       Ref r = Ref::steal(host_records(right));
                       if (!r) return nullptr;
                       return PyObject_CallMethod(obj_.get(), "block_link", "(OO)", l.get(),
                                                  r.get());
                   },
                   pairs_of)
            .value_or(blocking::Pairs{});
    }

  private:
    HeldObject obj_;
};

class HostComparator final : public compare::CustomComparatorFn {
  public:
    explicit HostComparator(PyObject* func) : func_(func) {}

    // Declared noexcept: every failure reaches call_host's empty optional and becomes 0.0, never a
    // C++ exception.
    double call(std::string_view left, std::string_view right) const noexcept override {
        return call_host(
                   [&] {
                       return PyObject_CallFunction(
                           func_.get(), "s#s#", left.data(), static_cast<Py_ssize_t>(left.size()),
                           right.data(), static_cast<Py_ssize_t>(right.size()));
                   },
                   score_of)
            .value_or(0.0);
    }

  private:
    HeldObject func_;
};

class HostClassifier final : public classify::CustomClassifierFn {
  public:
    explicit HostClassifier(PyObject* func) : func_(func) {}

    classify::Decision call(std::span<const double> scores) const override {
        auto decision = call_host(
            [&]() -> PyObject* {
                Ref list = Ref::steal(py_list(scores, py_float));
                if (!list) return nullptr;
                return PyObject_CallOneArg(func_.get(), list.get());
            },
            [](PyObject* result) -> std::optional<classify::Decision> {
                auto d = decision_of(result);
                if (!d) return std::nullopt;
                // Any string but the two kept classes is NonMatch.
                const auto match_class = match_class_of(d->match_class);
                return classify::Decision{d->score,
                                          match_class.value_or(record::MatchClass::NonMatch)};
            });
        return decision.value_or(classify::Decision{0.0, record::MatchClass::NonMatch});
    }

  private:
    HeldObject func_;
};

}  // namespace

std::shared_ptr<const blocking::CustomBlockerFn> host_blocker(PyObject* obj) {
    return std::make_shared<const HostBlocker>(obj);
}

std::shared_ptr<const compare::CustomComparatorFn> host_comparator(PyObject* func) {
    return std::make_shared<const HostComparator>(func);
}

std::shared_ptr<const classify::CustomClassifierFn> host_classifier(PyObject* func) {
    return std::make_shared<const HostClassifier>(func);
}

std::shared_ptr<const preprocess::CustomPreprocessor> host_preprocessor(PyObject* func) {
    // The closure shares one strong reference through the shared_ptr, so copying the closure never
    // copies the host reference.
    auto held = std::make_shared<const HeldObject>(func);
    return std::make_shared<const preprocess::CustomPreprocessor>(
        [held](std::string_view text) -> Result<std::string> {
            auto out = call_host([&] { return call_text(held->get(), text); }, text_of);
            // A failed call or a non-str result leaves the text unchanged, and the result is never
            // an error.
            return out ? std::move(*out) : std::string(text);
        });
}

std::shared_ptr<const preprocess::CustomTokenizer> host_tokenizer(PyObject* func) {
    auto held = std::make_shared<const HeldObject>(func);
    return std::make_shared<const preprocess::CustomTokenizer>(
        [held](std::string_view text) -> std::vector<std::string> {
            auto out = call_host([&] { return call_text(held->get(), text); }, tokens_of);
            // On failure, the whole text becomes a single token.
            return out ? std::move(*out) : std::vector<std::string>{std::string(text)};
        });
}

std::optional<blocking::Pairs> pairs_of(PyObject* result) {
    // A str is itself a sequence, so without this check "ab" would be read as two items and fail
    // later with a less useful message.
    if (PyUnicode_Check(result) || !PySequence_Check(result)) {
        PyErr_Format(PyExc_TypeError, "expected a sequence of pairs, not %.100s",
                     Py_TYPE(result)->tp_name);
        return std::nullopt;
    }
    // PySequence_Fast gives a list or tuple whose items can be read directly. Those items are
    // borrowed from fast and stay valid while it lives.
    Ref fast = Ref::steal(PySequence_Fast(result, "expected a sequence of pairs"));
    if (!fast) return std::nullopt;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    blocking::Pairs pairs(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = items[i];
        // Only a real 2-tuple is accepted. A list such as [0, 2] is rejected with its index named
        // in the message.
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) {
            PyErr_Format(PyExc_TypeError, "item %zd must be a 2-tuple, not %.100s", i,
                         Py_TYPE(item)->tp_name);
            return std::nullopt;
        }
        auto& p = pairs[static_cast<std::size_t>(i)];
        // Both positions are written straight into the preallocated pair. Example: [(0, 2), (1,
        // 3)] gives two pairs, {0, 2} and {1, 3}.
        if (!position_of(PyTuple_GET_ITEM(item, 0), p.left) ||
            !position_of(PyTuple_GET_ITEM(item, 1), p.right))
            return std::nullopt;
    }
    return pairs;
}

std::optional<double> score_of(PyObject* result) {
    // PyFloat_AsDouble also accepts objects with __float__ or __index__. Because -1.0 is both a
    // valid score and the error value, the error is only reported when an exception is set.
    const double score = PyFloat_AsDouble(result);
    if (score == -1.0 && PyErr_Occurred()) return std::nullopt;
    return score;
}

std::optional<HostDecision> decision_of(PyObject* result) {
    // The type and size are checked before any PyTuple_GET_ITEM, since those macros do no checking
    // of their own.
    if (!PyTuple_Check(result) || PyTuple_GET_SIZE(result) != 2 ||
        !PyUnicode_Check(PyTuple_GET_ITEM(result, 1))) {
        PyErr_SetString(PyExc_TypeError, "expected tuple[float, str]");
        return std::nullopt;
    }
    auto score = score_of(PyTuple_GET_ITEM(result, 0));
    if (!score) return std::nullopt;
    // The class str is borrowed from result, so it is only valid as long as result is.
    return HostDecision{*score, PyTuple_GET_ITEM(result, 1)};
}

std::optional<record::MatchClass> match_class_of(PyObject* str) {
    // Compared as code points, so no text needs encoding.
    if (PyUnicode_CompareWithASCIIString(str, "match") == 0) return record::MatchClass::Match;
    if (PyUnicode_CompareWithASCIIString(str, "possible") == 0) return record::MatchClass::Possible;
    if (PyUnicode_CompareWithASCIIString(str, "non_match") == 0)
        return record::MatchClass::NonMatch;
    // Unlike the other converters, an unknown name returns nothing without setting an exception.
    // The callers either refuse it or map it to NonMatch.
    return std::nullopt;
}

std::optional<std::string> text_of(PyObject* result) {
    auto text = utf8_of(result);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<std::vector<std::string>> tokens_of(PyObject* result) {
    auto list = StrList::from_host(result);
    if (!list) return std::nullopt;
    // The views point into list, so they are copied into owned strings before list is released.
    return std::vector<std::string>(list->views().begin(), list->views().end());
}

}  // namespace vorlith::py
