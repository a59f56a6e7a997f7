// Host classes of the stateful scorers. All four are immutable after construction,
// so every method takes shared access; only score_bounded runs without the
// interpreter lock, while it drains the producer thread's channel. Everything that
// scores stops on Ctrl-C (kit/gil.hpp).
#include <cstdint>
#include <string>
#include <vector>

#include "kit/kit.hpp"
#include "kit/pickle.hpp"
#include "matching.hpp"
#include "metric_state.hpp"
#include "vorlith/metrics/scorers.hpp"

namespace vorlith::py {
namespace {

using metrics::CompositeScorer;
using metrics::MatchResult;
using metrics::StreamingMatcher;
using metrics::TfIdfMatcher;
using TfIdfObject = Boxed<TfIdfMatcher>;
using CompositeObject = Boxed<CompositeScorer>;
using StreamingObject = Boxed<StreamingMatcher>;

// Boxed state of PyBoundedStreamingMatcher: the same matcher a PyStreamingMatcher holds, plus the
// channel capacity used on every score_bounded call.
struct Bounded {
    StreamingMatcher matcher;
    // Kept as the bound unsigned 64-bit value and narrowed to std::size_t only when passed to
    // stream_bounded.
    std::uint64_t buffer_size;
};
using BoundedObject = Boxed<Bounded>;

// similarity($self, a, b) of a scorer class: shared access, then the scorer's score.
template <class Object>
PyObject* similarity_method(Call& c) {
    // Both strings are bound before access is taken, so a binding error returns without touching
    // the gate.
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    // A failed SharedAccess means the gate could not be entered. The call then returns nullptr
    // without scoring.
    SharedAccess access(Object::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    // The reference points into the boxed object and is used only while access is held.
    const auto& scorer = Object::of(c.self())->get();
    // interruptible lets a Ctrl-C end the scoring. The double it returns becomes a host float.
    return py_float(interruptible([&] { return scorer.similarity(*a, *b); }));
}

// ---- PyTfIdfMatcher ---------------------------------------------------------------

constexpr char kTfIdfDoc[] =
    "TF-IDF weighted string matcher.\n\n"
    "Must be fit on a corpus before use. Down-weights common tokens like \"the\", \"inc\", etc.";

constexpr char kFitDoc[] = "fit(corpus)\n--\n\nFit the matcher on a corpus of strings.";
// A static method: it builds a fresh matcher from the corpus and needs no existing instance.
PyObject* fit(Call& c) {
    auto corpus = c.str_list("corpus");
    if (!corpus) return nullptr;
    // The matcher returned by TfIdfMatcher::fit is moved into a new host object.
    return TfIdfObject::wrap(TfIdfMatcher::fit(corpus->views()));
}

constexpr char kTfIdfSimilarityDoc[] =
    "similarity($self, a, b)\n--\n\nCompute TF-IDF cosine similarity between two strings.";
PyObject* tfidf_similarity(Call& c) { return similarity_method<TfIdfObject>(c); }

constexpr char kTfIdfMatchBatchDoc[] =
    "match_batch($self, query, candidates, threshold=None)\n--\n\n"
    "Find all matches for a query among candidates.\n\n"
    "Returns list of (matched_string, score, index) tuples sorted by descending score.";
PyObject* tfidf_match_batch(Call& c) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto candidates = c.str_list("candidates");
    if (!candidates) return nullptr;
    // An empty optional here means binding failed. Otherwise the held value goes to the matcher as
    // it is, without inspection here.
    auto threshold = c.opt_f64("threshold");
    if (!threshold) return nullptr;
    SharedAccess access(TfIdfObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto& matcher = TfIdfObject::of(c.self())->get();
    const auto results =
        interruptible([&] { return matcher.match_batch(*query, candidates->views(), *threshold); });
    // match_list gets the bound candidates as well as the results, so each result can be paired
    // with its candidate string; candidates is still alive at this point.
    return match_list(*candidates, results);
}

// Length slot of the class: it reports the number of documents the matcher was fitted or restored
// with.
Py_ssize_t tfidf_len(PyObject* self) {
    return boundary([&]() -> Py_ssize_t {
        const std::uint64_t n = TfIdfObject::of(self)->get().num_documents();
        // num_documents is unsigned 64-bit while Py_ssize_t is signed. Values above PY_SSIZE_T_MAX
        // raise OverflowError and return -1, the slot's error value, instead of wrapping negative.
        if (n > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
            PyErr_SetNone(PyExc_OverflowError);
            return -1;
        }
        return static_cast<Py_ssize_t>(n);
    });
}

// Pickled as (idf table, number of documents).
PyObject* tfidf_state(PyObject* self) {
    // Ref owns every new reference, so an early nullptr return releases the partly filled dict.
    return shared_state<TfIdfObject>(self, [](const TfIdfMatcher& m) -> PyObject* {
        Ref table = Ref::steal(PyDict_New());
        if (!table) return nullptr;
        for (const auto& [token, idf] : m.idf_table()) {
            Ref key = Ref::steal(py_str(token));
            Ref value = Ref::steal(py_float(idf));
            // PyDict_SetItem does not take over the references. key and value are therefore
            // released by their Refs on each pass, and any failed step returns nullptr.
            if (!key || !value || PyDict_SetItem(table.get(), key.get(), value.get()) < 0)
                return nullptr;
        }
        // "O" adds the tuple's own reference to the table and "K" writes the count as an int. Our
        // Ref then drops its reference when the lambda ends.
        return Py_BuildValue("(OK)", table.get(), static_cast<unsigned long long>(m.num_documents()));
    });
}

// The state must be a tuple of a dict (subclasses pass O!) and an int converted with K. Any other
// shape goes to bad_state.
PyObject* tfidf_restore(PyObject* state) {
    PyObject* table = nullptr;
    unsigned long long n = 0;
    if (!PyTuple_Check(state) || !PyArg_ParseTuple(state, "O!K", &PyDict_Type, &table, &n))
        return bad_state("PyTfIdfMatcher");
    std::unordered_map<std::string, double> idf;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    // Every key must be str and every value float. An int value such as {"inc": 1} is refused,
    // because PyFloat_Check does not accept int.
    while (PyDict_Next(table, &pos, &key, &value)) {
        Py_ssize_t len = 0;
        // A key that cannot be encoded to UTF-8 also leaves text null and ends in bad_state.
        const char* text = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &len) : nullptr;
        if (text == nullptr || !PyFloat_Check(value)) return bad_state("PyTfIdfMatcher");
        // Dict keys are distinct str objects with distinct UTF-8 forms, so emplace never meets a
        // duplicate here.
        idf.emplace(std::string(text, static_cast<std::size_t>(len)), PyFloat_AS_DOUBLE(value));
    }
    // from_state rebuilds the matcher from the stored table and count without refitting.
    return TfIdfObject::wrap(TfIdfMatcher::from_state(std::move(idf), n));
}

// The methods' C names must differ per class; their host names come from the text.
const Function kTfIdfMethods[] = {
    VORLITH_STATIC(fit, kFitDoc),
    {"similarity", kTfIdfSimilarityDoc, &fastcall<&tfidf_similarity>,
     &SIGNATURE_OF<&tfidf_similarity>},
    {"match_batch", kTfIdfMatchBatchDoc, &fastcall<&tfidf_match_batch>,
     &SIGNATURE_OF<&tfidf_match_batch>},
    VORLITH_PICKLE(tfidf_state, tfidf_restore),
};
// The last entry supplies tfidf_len as the length of an instance.
const ClassTable kTfIdfClass(ClassDef{"PyTfIdfMatcher", kTfIdfDoc, kTfIdfMethods, nullptr, nullptr,
                                      VORLITH_BOXED(TfIdfMatcher), &tfidf_len});

// ---- PyCompositeScorer --------------------------------------------------------------

constexpr char kCompositeDoc[] =
    "PyCompositeScorer(components)\n--\n\n"
    "A weighted combination of multiple metrics.\n\n"
    "Combines multiple string similarity metrics with configurable weights.\n"
    "Weights are normalized to sum to 1.0 automatically.";

// The (name, weight) pairs of a host sequence.
bool components_of(PyObject* seq, std::vector<std::string>& names, std::vector<double>& weights) {
    // str is a sequence too, so it is refused explicitly. Otherwise "ab" would be read item by
    // item instead of raising.
    if (PyUnicode_Check(seq) || !PySequence_Check(seq)) {
        PyErr_Format(PyExc_TypeError,
                     "argument 'components': must be a sequence of (str, float) pairs, not %.100s",
                     Py_TYPE(seq)->tp_name);
        return false;
    }
    // PySequence_Fast gives a list or tuple with direct item access. A sequence that fails to
    // iterate raises with the given message.
    Ref fast = Ref::steal(PySequence_Fast(seq, "argument 'components': must be a sequence"));
    if (!fast) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(fast.get(), i);
        const char* name = nullptr;
        Py_ssize_t size = 0;
        double weight = 0.0;
        // "s#d" takes a str name and any number convertible to double, so ("jaro", 1) passes with
        // weight 1.0. A list ["jaro", 1.0] or a tuple of the wrong length fails.
        if (!PyTuple_Check(item) ||
            !PyArg_ParseTuple(item, "s#d", &name, &size, &weight)) {
            // A non-tuple (no error set yet) or a TypeError from parsing is replaced by one
            // message naming the item. For example, item 2 given as a list reports "item 2 must be
            // a (str, float) tuple". Other errors, such as a failed encoding or an overflow, are
            // kept.
            if (!PyErr_Occurred() || PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();
                PyErr_Format(PyExc_TypeError,
                             "argument 'components': item %zd must be a (str, float) tuple", i);
            }
            return false;
        }
        // The name is copied at once because the pointer refers to the item's buffer, which is
        // only borrowed from fast.
        names.emplace_back(name, static_cast<std::size_t>(size));
        weights.push_back(weight);
    }
    return true;
}

// names and weights are collected before any scorer is built, so a bad item fails without a
// partial scorer.
PyObject* composite_new(Call& c) {
    std::vector<std::string> names;
    std::vector<double> weights;
    if (!components_of(c.object("components"), names, weights)) return nullptr;
    std::vector<std::pair<std::string_view, double>> components;
    // The pairs view the strings in names, so names must not change after this loop while
    // components is in use.
    for (std::size_t i = 0; i < names.size(); ++i) components.emplace_back(names[i], weights[i]);
    // Validation of the metric names and weights belongs to create. Its error value is raised as a
    // host exception.
    auto scorer = CompositeScorer::create(components);
    if (!scorer) return raise_error(scorer.error());
    return CompositeObject::wrap(std::move(scorer).value());
}

constexpr char kPresetDoc[] =
    "preset(name)\n--\n\nCreate a preset scorer by name.\n\n"
    "Available presets: \"name_matching\", \"address_matching\", \"general_purpose\".";
// A static method; an unknown name comes back as an error from CompositeScorer::preset and is
// raised.
PyObject* preset(Call& c) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    auto scorer = CompositeScorer::preset(*name);
    if (!scorer) return raise_error(scorer.error());
    return CompositeObject::wrap(std::move(scorer).value());
}

constexpr char kCompositeSimilarityDoc[] =
    "similarity($self, a, b)\n--\n\nCompute the weighted composite similarity score.";
PyObject* composite_similarity(Call& c) { return similarity_method<CompositeObject>(c); }

constexpr char kCompositeMatchBestDoc[] =
    "match_best($self, query, candidates, threshold=None)\n--\n\n"
    "Find the best match for a query among candidates.";
// Same binding order as match_batch (query, candidates, threshold), followed by shared access.
PyObject* composite_match_best(Call& c) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto candidates = c.str_list("candidates");
    if (!candidates) return nullptr;
    auto threshold = c.opt_f64("threshold");
    if (!threshold) return nullptr;
    SharedAccess access(CompositeObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto& scorer = CompositeObject::of(c.self())->get();
    auto best =
        interruptible([&] { return scorer.match_best(*query, candidates->views(), *threshold); });
    // No match above the threshold gives None rather than an empty tuple.
    if (!best) return py_none();
    return match_tuple(*candidates, *best);
}

constexpr char kCompositeMatchBatchDoc[] =
    "match_batch($self, query, candidates, threshold=None, limit=None)\n--\n\n"
    "Find all matches above threshold, sorted by descending score.";
// Like match_best, but limit is bound as well and passed on, so the scorer can cap the number of
// results.
PyObject* composite_match_batch(Call& c) {
    auto query = c.utf8("query");
    if (!query) return nullptr;
    auto candidates = c.str_list("candidates");
    if (!candidates) return nullptr;
    auto threshold = c.opt_f64("threshold");
    if (!threshold) return nullptr;
    auto limit = c.opt_u64("limit");
    if (!limit) return nullptr;
    SharedAccess access(CompositeObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto& scorer = CompositeObject::of(c.self())->get();
    const auto results = interruptible(
        [&] { return scorer.match_batch(*query, candidates->views(), *threshold, *limit); });
    return match_list(*candidates, results);
}

// Pickled as the list of (metric, weight) as held: the weights already normalised, so
// that they are restored bit for bit rather than divided by their sum again.
PyObject* composite_state(PyObject* self) {
    // Each component becomes one tuple; py_list keeps the order of s.components().
    return shared_state<CompositeObject>(self, [](const CompositeScorer& s) -> PyObject* {
        return py_list(s.components(), [](const std::pair<metrics::Metric, double>& c) -> PyObject* {
            Ref metric = Ref::steal(metric_state(c.first));
            if (!metric) return nullptr;
            // "(Od)" gives the tuple its own reference to metric. The Ref drops ours when the
            // lambda returns.
            return Py_BuildValue("(Od)", metric.get(), c.second);
        });
    });
}

// The state must be a list (subclasses pass PyList_Check), with one (metric, weight) tuple per
// component.
PyObject* composite_restore(PyObject* state) {
    if (!PyList_Check(state)) return bad_state("PyCompositeScorer");
    std::vector<std::pair<metrics::Metric, double>> components;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(state); ++i) {
        PyObject* metric = nullptr;
        double weight = 0.0;
        PyObject* item = PyList_GET_ITEM(state, i);
        // Any item that is not a two-element tuple with a float-convertible weight is treated as
        // bad state.
        if (!PyTuple_Check(item) || !PyArg_ParseTuple(item, "Od", &metric, &weight))
            return bad_state("PyCompositeScorer");
        // metric_from_state raises its own error, so nullptr is passed straight on.
        auto m = metric_from_state(metric);
        if (!m) return nullptr;
        components.emplace_back(std::move(*m), weight);
    }
    // from_components takes the stored weights as they are, unlike create.
    auto scorer = CompositeScorer::from_components(std::move(components));
    if (!scorer) return raise_error(scorer.error());
    return CompositeObject::wrap(std::move(scorer).value());
}

// preset is static; the other three need an instance and take shared access.
const Function kCompositeMethods[] = {
    VORLITH_STATIC(preset, kPresetDoc),
    {"similarity", kCompositeSimilarityDoc, &fastcall<&composite_similarity>,
     &SIGNATURE_OF<&composite_similarity>},
    {"match_best", kCompositeMatchBestDoc, &fastcall<&composite_match_best>,
     &SIGNATURE_OF<&composite_match_best>},
    {"match_batch", kCompositeMatchBatchDoc, &fastcall<&composite_match_batch>,
     &SIGNATURE_OF<&composite_match_batch>},
    VORLITH_PICKLE(composite_state, composite_restore),
};
const ClassTable kCompositeClass(ClassDef{"PyCompositeScorer", kCompositeDoc, kCompositeMethods,
                                          VORLITH_CONSTRUCTOR(composite_new),
                                          VORLITH_BOXED(CompositeScorer)});

// ---- PyStreamingMatcher -------------------------------------------------------------

std::optional<StreamingMatcher> matcher_of(Call& c) {
    // Shared by both streaming constructors. It binds query, then threshold, then the scorer, so
    // the first failing argument is the one reported.
    auto query = c.utf8("query");
    if (!query) return std::nullopt;
    auto threshold = c.opt_f64("threshold");
    if (!threshold) return std::nullopt;
    auto metric = resolve_scorer(c);
    if (!metric) return std::nullopt;
    // The query is copied into an owned std::string because the matcher keeps it after the call.
    return StreamingMatcher(std::string(*query), std::move(*metric), *threshold);
}

constexpr char kStreamingDoc[] =
    "PyStreamingMatcher(query, scorer=\"jaro_winkler\", threshold=None)\n--\n\n"
    "Streaming matcher for scoring candidates one at a time or in chunks.\n\n"
    "Useful for processing large candidate sets lazily from iterators.";
// Any binding failure in matcher_of ends construction with no object made.
PyObject* streaming_new(Call& c) {
    auto matcher = matcher_of(c);
    if (!matcher) return nullptr;
    return StreamingObject::wrap(std::move(*matcher));
}

constexpr char kScoreDoc[] =
    "score($self, candidate)\n--\n\nScore a single candidate. Returns None if below threshold.";
// The matcher's empty result, meaning below the threshold, becomes None; a score becomes a float.
PyObject* score(Call& c) {
    auto candidate = c.utf8("candidate");
    if (!candidate) return nullptr;
    SharedAccess access(StreamingObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto& matcher = StreamingObject::of(c.self())->get();
    auto s = interruptible([&] { return matcher.score(*candidate); });
    return s ? py_float(*s) : py_none();
}

constexpr char kScoreChunkDoc[] =
    "score_chunk($self, candidates)\n--\n\n"
    "Score a chunk of candidates. Returns list of (index_in_chunk, score).";
// The returned indices count from 0 within this chunk. Callers add their own offset, unlike
// score_bounded, which adds offset itself.
PyObject* score_chunk(Call& c) {
    auto candidates = c.str_list("candidates");
    if (!candidates) return nullptr;
    SharedAccess access(StreamingObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto& matcher = StreamingObject::of(c.self())->get();
    const auto results = interruptible([&] { return matcher.score_chunk(candidates->views()); });
    return py_list(results, [](const std::pair<std::uint64_t, double>& r) {
        // "K" writes the index as an int and "d" the score as a float.
        return Py_BuildValue("(Kd)", static_cast<unsigned long long>(r.first), r.second);
    });
}

// A streaming matcher's state: (query, metric, threshold).
PyObject* matcher_state(const StreamingMatcher& m) {
    // The metric is serialised through the same metric_state used by PyCompositeScorer.
    Ref metric = Ref::steal(metric_state(m.metric()));
    if (!metric) return nullptr;
    // An absent threshold is stored as None, so the round trip keeps it absent instead of turning
    // it into a number.
    Ref threshold = Ref::steal(m.threshold() ? py_float(*m.threshold()) : py_none());
    if (!threshold) return nullptr;
    // "s#" uses the explicit length, so a query holding NUL bytes round-trips whole.
    return Py_BuildValue("(s#OO)", m.query().data(), static_cast<Py_ssize_t>(m.query().size()),
                         metric.get(), threshold.get());
}

// Reverse of matcher_state: the query must be str, and the threshold None or a float. An int
// threshold is refused.
std::optional<StreamingMatcher> matcher_from_state(PyObject* state) {
    const char* query = nullptr;
    Py_ssize_t len = 0;
    PyObject* metric = nullptr;
    PyObject* threshold = nullptr;
    if (!PyTuple_Check(state) || !PyArg_ParseTuple(state, "s#OO", &query, &len, &metric, &threshold) ||
        (threshold != Py_None && !PyFloat_Check(threshold))) {
        bad_state("PyStreamingMatcher");
        return std::nullopt;
    }
    auto m = metric_from_state(metric);
    if (!m) return std::nullopt;
    std::optional<double> t;
    // Only a float sets t; None leaves it empty, matching what matcher_state wrote.
    if (threshold != Py_None) t = PyFloat_AS_DOUBLE(threshold);
    return StreamingMatcher(std::string(query, static_cast<std::size_t>(len)), std::move(*m), t);
}

PyObject* streaming_state(PyObject* self) {
    // shared_state runs matcher_state on the boxed matcher.
    return shared_state<StreamingObject>(self, &matcher_state);
}

PyObject* streaming_restore(PyObject* state) {
    // A failed matcher_from_state has already raised, so no object is created.
    auto matcher = matcher_from_state(state);
    if (!matcher) return nullptr;
    return StreamingObject::wrap(std::move(*matcher));
}

const Function kStreamingMethods[] = {
    VORLITH_METHOD(score, kScoreDoc),
    VORLITH_METHOD(score_chunk, kScoreChunkDoc),
    VORLITH_PICKLE(streaming_state, streaming_restore),
};
const ClassTable kStreamingClass(ClassDef{"PyStreamingMatcher", kStreamingDoc, kStreamingMethods,
                                          VORLITH_CONSTRUCTOR(streaming_new),
                                          VORLITH_BOXED(StreamingMatcher)});

// ---- PyBoundedStreamingMatcher ------------------------------------------------------

constexpr char kBoundedDoc[] =
    "PyBoundedStreamingMatcher(query, scorer=\"jaro_winkler\", threshold=None, buffer_size=64)"
    "\n--\n\n"
    "Bounded-channel streaming matcher with backpressure.\n\n"
    "Scores candidates in a background thread with a bounded buffer.\n"
    "When the buffer is full, the producer thread blocks until the consumer\n"
    "reads results, providing true backpressure.";
// The matcher arguments are bound first, then buffer_size, so a bad query or scorer is reported
// before a bad size.
PyObject* bounded_new(Call& c) {
    auto matcher = matcher_of(c);
    if (!matcher) return nullptr;
    auto buffer_size = c.u64("buffer_size");
    if (!buffer_size) return nullptr;
    return BoundedObject::wrap(Bounded{std::move(*matcher), *buffer_size});
}

constexpr char kScoreBoundedDoc[] =
    "score_bounded($self, candidates, offset=0)\n--\n\n"
    "Score a chunk of candidates with a global index offset.\n\n"
    "Returns list of (matched_string, score, global_index) tuples.";
// Candidates and offset are bound before access, so binding errors return without entering the
// gate.
PyObject* score_bounded(Call& c) {
    auto candidates = c.str_list("candidates");
    if (!candidates) return nullptr;
    auto offset = c.u64("offset");
    if (!offset) return nullptr;
    SharedAccess access(BoundedObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    // The last global index is offset + size - 1 and must fit in 64 bits. With offset = UINT64_MAX
    // - 1, three candidates need UINT64_MAX + 1 and raise, while two stop exactly at UINT64_MAX.
    // An empty list skips the test, where size - 1 would wrap.
    if (candidates->size() > 0 && candidates->size() - 1 > UINT64_MAX - *offset) {
        PyErr_SetString(PyExc_OverflowError, "offset too large: the indices would overflow");
        return nullptr;
    }
    const Bounded& b = BoundedObject::of(c.self())->get();
    // The strings are copied into owned storage and moved to stream_bounded, because the producer
    // thread reads them after the lock is released.
    std::vector<std::string> owned(candidates->views().begin(), candidates->views().end());
    // Drains without the lock; Ctrl-C stops the producer, which has ended on return.
    const auto received = detached([&] {
        // buffer_size is narrowed to std::size_t here.
        return metrics::stream_bounded(b.matcher, std::move(owned),
                                       static_cast<std::size_t>(b.buffer_size));
    });
    // Each result's position counts within this chunk. Adding offset gives the global index, which
    // the check above guarantees does not overflow.
    return py_list(received, [&](const metrics::StreamedMatch& m) {
        return match_tuple(m.candidate, m.score, m.position + *offset);
    });
}

// Pickled as (the streaming matcher's state, buffer_size).
PyObject* bounded_state(PyObject* self) {
    // Nests the streaming matcher's (query, metric, threshold) tuple, so both classes share one
    // matcher format.
    return shared_state<BoundedObject>(self, [](const Bounded& b) -> PyObject* {
        Ref matcher = Ref::steal(matcher_state(b.matcher));
        if (!matcher) return nullptr;
        return Py_BuildValue("(OK)", matcher.get(), static_cast<unsigned long long>(b.buffer_size));
    });
}

// The outer tuple is (matcher state, int). The inner part is checked by matcher_from_state exactly
// as for PyStreamingMatcher.
PyObject* bounded_restore(PyObject* state) {
    PyObject* matcher_part = nullptr;
    unsigned long long buffer_size = 0;
    if (!PyTuple_Check(state) || !PyArg_ParseTuple(state, "OK", &matcher_part, &buffer_size))
        return bad_state("PyBoundedStreamingMatcher");
    auto matcher = matcher_from_state(matcher_part);
    if (!matcher) return nullptr;
    return BoundedObject::wrap(Bounded{std::move(*matcher), buffer_size});
}

// The only instance method is score_bounded, besides the pickle support.
const Function kBoundedMethods[] = {VORLITH_METHOD(score_bounded, kScoreBoundedDoc),
                                    VORLITH_PICKLE(bounded_state, bounded_restore)};
// The boxed type is Bounded, so instances carry buffer_size alongside the matcher.
const ClassTable kBoundedClass(ClassDef{"PyBoundedStreamingMatcher", kBoundedDoc, kBoundedMethods,
                                        VORLITH_CONSTRUCTOR(bounded_new), VORLITH_BOXED(Bounded)});

}  // namespace
}  // namespace vorlith::py
