// match_sparse: many queries against many choices, only the pairs that reach the
// threshold. Built-in scorers run in the core without the interpreter lock. The state
// callers set through vorlith._core is that module's: its length limit is read at
// every call, texts are preprocessed by its preprocess_batch (so custom preprocessors
// count), and a custom scorer is scored by its match_batch, one query at a time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kit/kit.hpp"
#include "kit/pool.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/metrics/sparse.hpp"

namespace vorlith::py {
namespace {

using metrics::SparseMatches;

constexpr char kMatchSparseDoc[] =
    "match_sparse(queries, choices, scorer=\"jaro_winkler\", threshold=0.0, top_k=None, "
    "workers=0, processor=None)\n--\n\n"
    "Match every query against every choice, keeping only the pairs scoring at least "
    "threshold.\n\n"
    "Returns a scipy.sparse.csr_matrix of float32 scores (one row per query, one column per\n"
    "choice) when SciPy is installed, else a (rows, cols, scores) tuple of NumPy arrays.\n"
    "With top_k, at most top_k pairs per query (equal scores: lower column first).\n"
    "processor is an operation string, or a list of them, applied once to every text.";

Ref core_module() { return Ref::steal(PyImport_ImportModule("vorlith._core")); }

// A fresh NumPy array of count values of dtype holding a copy of data.
Ref array_of(PyObject* numpy, const void* data, std::size_t count, std::size_t width,
             const char* dtype) {
    Ref bytes = Ref::steal(
        PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(count * width)));
    if (!bytes) return Ref();
    if (count != 0) std::memcpy(PyByteArray_AS_STRING(bytes.get()), data, count * width);
    return Ref::steal(PyObject_CallMethod(numpy, "frombuffer", "Os", bytes.get(), dtype));
}

// Integers as int32 when every value fits, else int64.
template <class T>
Ref index_array(PyObject* numpy, const std::vector<T>& values, std::uint64_t largest) {
    if (largest <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        std::vector<std::int32_t> narrow(values.begin(), values.end());
        return array_of(numpy, narrow.data(), narrow.size(), 4, "int32");
    }
    std::vector<std::int64_t> wide(values.begin(), values.end());
    return array_of(numpy, wide.data(), wide.size(), 8, "int64");
}

PyObject* sparse_result(SparseMatches&& m, std::size_t rows, std::size_t cols) {
    Ref numpy = Ref::steal(PyImport_ImportModule("numpy"));
    if (!numpy) return nullptr;
    const std::uint64_t nnz = m.columns.size();
    Ref scores = array_of(numpy.get(), m.scores.data(), m.scores.size(), 4, "float32");
    if (!scores) return nullptr;
    m.scores = {};
    Ref columns = index_array(numpy.get(), m.columns, cols);
    if (!columns) return nullptr;
    m.columns = {};
    Ref scipy = Ref::steal(PyImport_ImportModule("scipy.sparse"));
    if (scipy) {
        Ref starts = index_array(numpy.get(), m.row_starts, nnz);
        if (!starts) return nullptr;
        Ref shape = Ref::steal(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(rows),
                                             static_cast<Py_ssize_t>(cols)));
        if (!shape) return nullptr;
        Ref parts = Ref::steal(PyTuple_Pack(3, scores.get(), columns.get(), starts.get()));
        if (!parts) return nullptr;
        Ref make = Ref::steal(PyObject_GetAttrString(scipy.get(), "csr_matrix"));
        if (!make) return nullptr;
        Ref args = Ref::steal(PyTuple_Pack(1, parts.get()));
        Ref kwargs = Ref::steal(Py_BuildValue("{sO}", "shape", shape.get()));
        if (!args || !kwargs) return nullptr;
        return PyObject_Call(make.get(), args.get(), kwargs.get());
    }
    if (!PyErr_ExceptionMatches(PyExc_ImportError)) return nullptr;
    PyErr_Clear();
    std::vector<std::uint64_t> row_of(nnz);
    for (std::size_t i = 0; i < rows; ++i)
        for (std::uint64_t k = m.row_starts[i]; k < m.row_starts[i + 1]; ++k) row_of[k] = i;
    Ref row_array = index_array(numpy.get(), row_of, rows);
    if (!row_array) return nullptr;
    return PyTuple_Pack(3, row_array.get(), columns.get(), scores.get());
}

// The operation strings of processor: one str, or a sequence of them (TypeError
// otherwise).
Ref operations_of(PyObject* processor) {
    if (PyUnicode_Check(processor)) {
        Ref one = Ref::steal(PyList_New(1));
        if (one) PyList_SET_ITEM(one.get(), 0, Py_NewRef(processor));
        return one;
    }
    if (!StrList::from_host(processor)) {
        prefix_pending_error("argument 'processor': ");
        return Ref();
    }
    return Ref::borrow(processor);
}

// texts run through vorlith._core.preprocess_batch(texts, operations).
Ref preprocessed(PyObject* core, PyObject* texts, PyObject* operations) {
    return Ref::steal(
        PyObject_CallMethod(core, "preprocess_batch", "OO", texts, operations));
}

// The pairs of a custom scorer, from vorlith._core.match_batch per query.
PyObject* custom_sparse(PyObject* core, PyObject* scorer, const StrList& queries,
                        PyObject* choices, std::size_t cols, double threshold,
                        const std::optional<std::uint64_t>& top_k) {
    Ref match_batch = Ref::steal(PyObject_GetAttrString(core, "match_batch"));
    if (!match_batch) return nullptr;
    Ref limit = Ref::steal(top_k ? py_int(*top_k) : py_none());
    Ref floor = Ref::steal(py_float(threshold));
    if (!limit || !floor) return nullptr;
    SparseMatches m;
    m.row_starts.push_back(0);
    std::vector<std::pair<std::uint32_t, float>> row;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        Ref query = Ref::steal(py_str(queries[i]));
        if (!query) return nullptr;
        Ref args = Ref::steal(PyTuple_Pack(2, query.get(), choices));
        Ref kwargs = Ref::steal(Py_BuildValue("{sOsOsO}", "scorer", scorer, "threshold",
                                              floor.get(), "limit", limit.get()));
        if (!args || !kwargs) return nullptr;
        Ref found = Ref::steal(PyObject_Call(match_batch.get(), args.get(), kwargs.get()));
        if (!found) return nullptr;
        row.clear();
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(found.get()); ++k) {
            PyObject* item = PyList_GET_ITEM(found.get(), k);
            const double score = PyFloat_AsDouble(PyTuple_GET_ITEM(item, 1));
            const auto index = PyLong_AsUnsignedLongLong(PyTuple_GET_ITEM(item, 2));
            row.emplace_back(static_cast<std::uint32_t>(index), static_cast<float>(score));
        }
        std::sort(row.begin(), row.end());
        for (const auto& [j, s] : row) {
            m.columns.push_back(j);
            m.scores.push_back(s);
        }
        m.row_starts.push_back(m.columns.size());
    }
    return sparse_result(std::move(m), queries.size(), cols);
}

PyObject* match_sparse(Call& c) {
    auto queries = c.str_list("queries");
    if (!queries) return nullptr;
    auto choices = c.str_list("choices");
    if (!choices) return nullptr;
    auto scorer = c.utf8("scorer");
    if (!scorer) return nullptr;
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    auto top_k = c.opt_u64("top_k");
    if (!top_k) return nullptr;
    auto workers = c.u64("workers");
    if (!workers) return nullptr;
    if (choices->size() > metrics::kMaxSparseChoices) {
        PyErr_SetString(PyExc_OverflowError, "match_sparse() takes at most 2**32 - 1 choices");
        return nullptr;
    }
    Ref core = core_module();
    if (!core) return nullptr;
    const auto builtin = metrics::builtin_metric_index(*scorer);
    if (!builtin) {  // a custom name, or an unknown one: vorlith._core resolves it
        Ref empty = Ref::steal(PyList_New(0));
        if (!empty) return nullptr;
        Ref probe = Ref::steal(PyObject_CallMethod(core.get(), "match_batch", "s#OO",
                                                   scorer->data(),
                                                   static_cast<Py_ssize_t>(scorer->size()),
                                                   empty.get(), c.object("scorer")));
        if (!probe) return nullptr;
    }
    PyObject* choice_list = c.object("choices");
    Ref processed_queries, processed_choices;
    if (c.given("processor")) {
        Ref operations = operations_of(c.object("processor"));
        if (!operations) return nullptr;
        processed_queries = preprocessed(core.get(), c.object("queries"), operations.get());
        if (!processed_queries) return nullptr;
        processed_choices = preprocessed(core.get(), choice_list, operations.get());
        if (!processed_choices) return nullptr;
        auto q = StrList::from_host(processed_queries.get());
        auto b = StrList::from_host(processed_choices.get());
        if (!q || !b) return nullptr;
        *queries = std::move(*q);
        *choices = std::move(*b);
        choice_list = processed_choices.get();
    }
    Ref limit = Ref::steal(PyObject_CallMethod(core.get(), "get_max_string_length", nullptr));
    if (!limit) return nullptr;
    const unsigned long long max_len = PyLong_AsUnsignedLongLong(limit.get());
    if (PyErr_Occurred()) return nullptr;
    metrics::set_max_string_length(max_len);
    if (!builtin)
        return custom_sparse(core.get(), c.object("scorer"), *queries, choice_list,
                             choices->size(), *threshold, *top_k);
    apply_workers(*workers);
    const metrics::Metric metric = metrics::Metric::builtin(*builtin);
    const metrics::SparseOptions options{*threshold, *top_k, metrics::Prefilter::Auto};
    auto found = detached([&] {
        return metrics::match_sparse(queries->views(), choices->views(), metric, options);
    });
    return sparse_result(std::move(found), queries->size(), choices->size());
}

const Function kFunctions[] = {
    VORLITH_FUNCTION(match_sparse, kMatchSparseDoc),
};
const FunctionTable kTable("sparse", kFunctions);

}  // namespace
}  // namespace vorlith::py
