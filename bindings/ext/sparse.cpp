// match_sparse: many queries against many choices, only the pairs that reach the
// threshold. Built-in scorers run in the core without the interpreter lock. The state
// callers set through vorlith._core is that module's: its length limit is read at
// every call, texts are preprocessed by its preprocess_batch (so custom preprocessors
// count), and a custom scorer is scored by its match_batch, one query at a time.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "core_module.hpp"
#include "kit/kit.hpp"
#include "kit/numpy.hpp"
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

constexpr std::uint64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// An array over values, which it owns from here on.
template <class T = void, class Container>
Ref owned(Container&& values) {
    if constexpr (std::is_void_v<T>)
        return Ref::steal(owned_array(OwnedBuffer::adopt(std::move(values))));
    else
        return Ref::steal(owned_array(OwnedBuffer::adopt_as<T>(std::move(values))));
}

// The columns as int32 without a copy (their storage read as such) when every column
// is below 2^31, else widened to int64.
Ref column_array(std::vector<std::uint32_t>&& columns, bool narrow) {
    static_assert(sizeof(std::uint32_t) == sizeof(std::int32_t) &&
                  alignof(std::uint32_t) == alignof(std::int32_t));
    if (narrow) return owned<std::int32_t>(std::move(columns));
    std::vector<std::int64_t> wide(columns.begin(), columns.end());
    columns = {};
    return owned(std::move(wide));
}

// The row of every pair, from the row starts.
template <class T>
Ref row_array(const std::vector<std::uint64_t>& row_starts) {
    std::vector<T> rows(row_starts.back());
    for (std::size_t i = 0; i + 1 < row_starts.size(); ++i)
        std::fill(rows.begin() + static_cast<std::ptrdiff_t>(row_starts[i]),
                  rows.begin() + static_cast<std::ptrdiff_t>(row_starts[i + 1]),
                  static_cast<T>(i));
    return owned(std::move(rows));
}

// A CSR matrix over the three arrays. SciPy keeps arrays of a dtype it accepts as they
// are: indices and indptr of one dtype, int32 only when the shape and nnz allow it.
PyObject* csr_matrix(PyObject* scipy, Ref scores, Ref columns, Ref starts, std::size_t rows,
                     std::size_t cols) {
    Ref shape = Ref::steal(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(rows),
                                         static_cast<Py_ssize_t>(cols)));
    if (!shape) return nullptr;
    Ref parts = Ref::steal(PyTuple_Pack(3, scores.get(), columns.get(), starts.get()));
    if (!parts) return nullptr;
    Ref make = Ref::steal(PyObject_GetAttrString(scipy, "csr_matrix"));
    if (!make) return nullptr;
    Ref args = Ref::steal(PyTuple_Pack(1, parts.get()));
    Ref kwargs = Ref::steal(Py_BuildValue("{sO}", "shape", shape.get()));
    if (!args || !kwargs) return nullptr;
    return PyObject_Call(make.get(), args.get(), kwargs.get());
}

// The matches as NumPy arrays over the core's own vectors: scores and columns are
// handed over without a copy; only the row starts (one per query) may be narrowed.
PyObject* sparse_result(SparseMatches&& m, std::size_t rows, std::size_t cols) {
    const std::uint64_t nnz = m.columns.size();
    Ref scipy = Ref::steal(PyImport_ImportModule("scipy.sparse"));
    if (!scipy) {
        if (!PyErr_ExceptionMatches(PyExc_ImportError)) return nullptr;
        PyErr_Clear();
    }
    Ref scores = owned(std::move(m.scores));
    if (!scores) return nullptr;
    if (scipy) {
        const bool narrow = std::max<std::uint64_t>({rows, cols, nnz}) <= kInt32Max;
        Ref columns = column_array(std::move(m.columns), narrow);
        if (!columns) return nullptr;
        Ref starts = narrow ? owned(std::vector<std::int32_t>(m.row_starts.begin(),
                                                              m.row_starts.end()))
                            : owned<std::int64_t>(std::move(m.row_starts));
        if (!starts) return nullptr;
        return csr_matrix(scipy.get(), std::move(scores), std::move(columns), std::move(starts),
                          rows, cols);
    }
    Ref row_of = rows <= kInt32Max ? row_array<std::int32_t>(m.row_starts)
                                   : row_array<std::int64_t>(m.row_starts);
    if (!row_of) return nullptr;
    m.row_starts = {};
    Ref columns = column_array(std::move(m.columns), cols <= kInt32Max);
    if (!columns) return nullptr;
    return PyTuple_Pack(3, row_of.get(), columns.get(), scores.get());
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
