// Host functions of density clustering and cluster quality, and the incremental
// clusterer class. All run on the calling thread with the interpreter lock held.
#include "kit/kit.hpp"
#include "kit/pickle.hpp"
#include "learn_args.hpp"
#include "metric_state.hpp"
#include "vorlith/cluster/density.hpp"
#include "vorlith/cluster/incremental.hpp"
#include "vorlith/cluster/quality.hpp"

namespace vorlith::py {
namespace {

// This gives a list of lists: one inner list of int node ids per cluster, in the order the core
// returns them.
PyObject* py_clusters(const std::vector<std::vector<std::uint64_t>>& clusters) {
    return py_list(clusters, [](const std::vector<std::uint64_t>& members) {
        return py_list(members, [](std::uint64_t v) { return py_int(v); });
    });
}

PyObject* py_nodes(const std::vector<std::uint64_t>& nodes) {
    return py_list(nodes, [](std::uint64_t v) { return py_int(v); });
}

constexpr char kDbscanClusterDoc[] =
    "dbscan_cluster(num_nodes, similarities, min_similarity, min_samples)\n--\n\n"
    "Run DBSCAN clustering on pairwise similarities.";
// The similarities are converted by similarity_list into core triples before the clustering
// parameters are read; any failed conversion returns with its error set.
PyObject* dbscan_cluster(Call& c) {
    auto num_nodes = c.u64("num_nodes");
    if (!num_nodes) return nullptr;
    auto triples = similarity_list(c, "similarities");
    if (!triples) return nullptr;
    auto min_similarity = c.f64("min_similarity");
    if (!min_similarity) return nullptr;
    auto min_samples = c.u64("min_samples");
    if (!min_samples) return nullptr;
    // cluster returns either a result or an error, and the error is raised through raise_error, so
    // nothing is built on failure.
    auto r = cluster::Dbscan(*min_similarity, *min_samples).cluster(*num_nodes, *triples);
    if (!r) return raise_error(r.error());
    Ref clusters = Ref::steal(py_clusters(r->clusters));
    if (!clusters) return nullptr;
    Ref noise = Ref::steal(py_nodes(r->noise));
    if (!noise) return nullptr;
    // Labels are int32, one per entry of r->labels, and go through PyLong_FromLong, so negative
    // values survive as negative Python ints.
    Ref labels = Ref::steal(
        py_list(r->labels, [](std::int32_t l) { return PyLong_FromLong(l); }));
    if (!labels) return nullptr;
    // PyTuple_Pack takes its own references, so the three Refs can drop theirs when this function
    // returns.
    return PyTuple_Pack(3, clusters.get(), noise.get(), labels.get());
}

constexpr char kOpticsClusterDoc[] =
    "optics_cluster(num_nodes, similarities, min_samples, extract_threshold)\n--\n\n"
    "Run OPTICS clustering on pairwise similarities.";
// Unlike dbscan_cluster, the result here has no labels: only the clusters and the noise nodes are
// returned.
PyObject* optics_cluster(Call& c) {
    auto num_nodes = c.u64("num_nodes");
    if (!num_nodes) return nullptr;
    auto triples = similarity_list(c, "similarities");
    if (!triples) return nullptr;
    auto min_samples = c.u64("min_samples");
    if (!min_samples) return nullptr;
    auto extract_threshold = c.f64("extract_threshold");
    if (!extract_threshold) return nullptr;
    auto r = cluster::Optics(*min_samples, *extract_threshold).cluster(*num_nodes, *triples);
    if (!r) return raise_error(r.error());
    Ref clusters = Ref::steal(py_clusters(r->clusters));
    if (!clusters) return nullptr;
    Ref noise = Ref::steal(py_nodes(r->noise));
    if (!noise) return nullptr;
    return PyTuple_Pack(2, clusters.get(), noise.get());
}

// The shared body of the two quality scores.
template <double (*Score)(std::uint64_t, std::span<const cluster::SimilarityTriple>,
                          std::span<const std::int32_t>)>
PyObject* quality(Call& c) {
    auto num_nodes = c.u64("num_nodes");
    if (!num_nodes) return nullptr;
    auto triples = similarity_list(c, "similarities");
    if (!triples) return nullptr;
    auto labels = label_list(c, "labels");
    if (!labels) return nullptr;
    // Score is the function-pointer template argument, so one body serves both quality scores. Its
    // double is wrapped with no error path of its own.
    return py_float(Score(*num_nodes, *triples, *labels));
}

constexpr char kSilhouetteScoreDoc[] =
    "silhouette_score(num_nodes, similarities, labels)\n--\n\n"
    "Compute silhouette score for a clustering.";
// Both quality functions share the same three arguments and differ only in the core function they
// instantiate.
PyObject* silhouette_score(Call& c) { return quality<&cluster::silhouette_score>(c); }

constexpr char kDaviesBouldinIndexDoc[] =
    "davies_bouldin_index(num_nodes, similarities, labels)\n--\n\n"
    "Compute Davies-Bouldin index for a clustering.";
PyObject* davies_bouldin_index(Call& c) { return quality<&cluster::davies_bouldin_index>(c); }

const Function kFunctions[] = {
    VORLITH_FUNCTION(silhouette_score, kSilhouetteScoreDoc),
    VORLITH_FUNCTION(davies_bouldin_index, kDaviesBouldinIndexDoc),
    VORLITH_FUNCTION(dbscan_cluster, kDbscanClusterDoc),
    VORLITH_FUNCTION(optics_cluster, kOpticsClusterDoc),
};
const FunctionTable kTable("cluster", kFunctions);

// ---- PyIncrementalCluster ------------------------------------------------------------

using cluster::IncrementalCluster;
using IncrementalObject = Boxed<IncrementalCluster>;

constexpr char kIncrementalDoc[] =
    "PyIncrementalCluster(metric=\"jaro_winkler\", threshold=0.85)\n--\n\n"
    "Incremental (streaming) clusterer.\n\n"
    "Assigns records to clusters one at a time. Each cluster has a representative\n"
    "string, and new records join the most similar cluster (if above threshold)\n"
    "or start a new cluster.";
// The metric name is resolved by metric_from_name, whose error is raised for an unknown name. The
// threshold is passed on as read, without a range check here.
PyObject* incremental_new(Call& c) {
    auto name = c.utf8("metric");
    if (!name) return nullptr;
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    auto metric = metrics::metric_from_name(*name);
    if (!metric) return raise_error(metric.error());
    // wrap moves the new IncrementalCluster into a fresh Python object of this class.
    return IncrementalObject::wrap(IncrementalCluster(std::move(metric).value(), *threshold));
}

constexpr char kAddRecordDoc[] =
    "add_record($self, value)\n--\n\n"
    "Add a record and assign it to a cluster.\n\n"
    "Returns a dict with ``cluster_id`` and either ``similarity`` (existing\n"
    "cluster) or ``new`` (True if a new cluster was created).";
// The value is converted before the gate is taken, so the string conversion happens outside the
// exclusive section.
PyObject* add_record(Call& c) {
    auto value = c.utf8("value");
    if (!value) return nullptr;
    // add_record changes the clusterer, so it takes ExclusiveAccess on the object's gate. The
    // readers below take SharedAccess on the same gate; if access is refused, the call returns
    // null.
    ExclusiveAccess access(IncrementalObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const cluster::AddResult r = IncrementalObject::of(c.self())->get().add_record(*value);
    // The reply is a three-item tuple. Joining an existing cluster gives (cluster_id, False,
    // similarity), and a new cluster gives (cluster_id, True, None).
    if (const auto* joined = std::get_if<cluster::Assigned>(&r)) {
        return Py_BuildValue("(KOd)", static_cast<unsigned long long>(joined->cluster_id), Py_False,
                             joined->similarity);
    }
    return Py_BuildValue("(KOO)", static_cast<unsigned long long>(std::get<cluster::New>(r).cluster_id),
                         Py_True, Py_None);
}

constexpr char kGetClustersDoc[] =
    "get_clusters($self)\n--\n\nReturn all clusters as lists of record indices.";
PyObject* get_clusters(Call& c) {
    // get_clusters, cluster_count and record_count only read, and each holds SharedAccess for the
    // whole read.
    SharedAccess access(IncrementalObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_clusters(IncrementalObject::of(c.self())->get().clusters());
}

constexpr char kClusterCountDoc[] = "cluster_count($self)\n--\n\nReturn the number of clusters.";
PyObject* cluster_count(Call& c) {
    SharedAccess access(IncrementalObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_int(IncrementalObject::of(c.self())->get().cluster_count());
}

constexpr char kRecordCountDoc[] = "record_count($self)\n--\n\nReturn the number of records added.";
PyObject* record_count(Call& c) {
    SharedAccess access(IncrementalObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    return py_int(IncrementalObject::of(c.self())->get().record_count());
}

// Pickled as (metric, threshold, clusters, representatives, records added).
PyObject* incremental_state(PyObject* self) {
    // The tuple order here must match the "OdO!O!K" layout that incremental_restore parses, or a
    // pickled object will not load.
    return shared_state<IncrementalObject>(self, [](const IncrementalCluster& c) -> PyObject* {
        Ref metric = Ref::steal(metric_state(c.metric()));
        Ref clusters = Ref::steal(py_clusters(c.clusters()));
        Ref representatives = Ref::steal(py_str_list(c.representatives()));
        // If any part fails to convert, null is returned and the Refs release whichever parts were
        // built.
        if (!metric || !clusters || !representatives) return nullptr;
        return Py_BuildValue("(OdOOK)", metric.get(), c.threshold(), clusters.get(),
                             representatives.get(), static_cast<unsigned long long>(c.record_count()));
    });
}

PyObject* incremental_restore(PyObject* state) {
    PyObject* metric_part = nullptr;
    double threshold = 0.0;
    PyObject* clusters_part = nullptr;
    PyObject* representatives_part = nullptr;
    unsigned long long next_index = 0;
    // PyTuple_Check comes first because PyArg_ParseTuple expects a tuple. The O! codes require
    // clusters and representatives to be real lists, and any mismatch is reported as bad_state.
    if (!PyTuple_Check(state) ||
        !PyArg_ParseTuple(state, "OdO!O!K", &metric_part, &threshold, &PyList_Type, &clusters_part,
                          &PyList_Type, &representatives_part, &next_index))
        return bad_state("PyIncrementalCluster");
    auto metric = metric_from_state(metric_part);
    if (!metric) return nullptr;
    std::vector<std::vector<std::uint64_t>> clusters;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(clusters_part); ++i) {
        PyObject* members = PyList_GET_ITEM(clusters_part, i);
        // Every cluster entry must itself be a list; the PyList_GET_* macros below do no type
        // checks.
        if (!PyList_Check(members)) return bad_state("PyIncrementalCluster");
        auto& out = clusters.emplace_back();
        for (Py_ssize_t j = 0; j < PyList_GET_SIZE(members); ++j) {
            const unsigned long long m = PyLong_AsUnsignedLongLong(PyList_GET_ITEM(members, j));
            // A result of -1 is only an error when an exception is pending, which tells a failed
            // conversion apart from a genuine maximum value. A negative or non-int member ends the
            // restore through bad_state.
            if (m == static_cast<unsigned long long>(-1) && PyErr_Occurred())
                return bad_state("PyIncrementalCluster");
            out.push_back(m);
        }
    }
    auto representatives = StrList::from_host(representatives_part);
    if (!representatives) return bad_state("PyIncrementalCluster");
    // The representatives are copied into owned strings because the views point into
    // representatives, a local that ends with this function.
    std::vector<std::string> reps(representatives->views().begin(), representatives->views().end());
    // from_state can still refuse the parts as a whole, and its error is raised instead of an
    // object being built.
    auto restored = IncrementalCluster::from_state(std::move(*metric), threshold, std::move(clusters),
                                                   std::move(reps), next_index);
    if (!restored) return raise_error(restored.error());
    return IncrementalObject::wrap(std::move(restored).value());
}

// VORLITH_PICKLE pairs incremental_state with incremental_restore, so an object is rebuilt through
// restore rather than through the constructor.
const Function kIncrementalMethods[] = {
    VORLITH_METHOD(add_record, kAddRecordDoc),
    VORLITH_METHOD(get_clusters, kGetClustersDoc),
    VORLITH_METHOD(cluster_count, kClusterCountDoc),
    VORLITH_METHOD(record_count, kRecordCountDoc),
    VORLITH_PICKLE(incremental_state, incremental_restore),
};
// The class joins its docstring, methods, constructor and boxed IncrementalCluster storage under
// the name PyIncrementalCluster.
const ClassTable kIncrementalClass(ClassDef{"PyIncrementalCluster", kIncrementalDoc,
                                            kIncrementalMethods, VORLITH_CONSTRUCTOR(incremental_new),
                                            VORLITH_BOXED(IncrementalCluster)});

}  // namespace
}  // namespace vorlith::py
