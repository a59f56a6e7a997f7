// Host functions of density clustering and cluster quality. They run on the calling
// thread with the interpreter lock held.
#include "kit/kit.hpp"
#include "learn_args.hpp"
#include "vorlith/cluster/density.hpp"
#include "vorlith/cluster/quality.hpp"

namespace vorlith::py {
namespace {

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
PyObject* dbscan_cluster(Call& c) {
    auto num_nodes = c.u64("num_nodes");
    if (!num_nodes) return nullptr;
    auto triples = similarity_list(c, "similarities");
    if (!triples) return nullptr;
    auto min_similarity = c.f64("min_similarity");
    if (!min_similarity) return nullptr;
    auto min_samples = c.u64("min_samples");
    if (!min_samples) return nullptr;
    auto r = cluster::Dbscan(*min_similarity, *min_samples).cluster(*num_nodes, *triples);
    if (!r) return raise_error(r.error());
    Ref clusters = Ref::steal(py_clusters(r->clusters));
    if (!clusters) return nullptr;
    Ref noise = Ref::steal(py_nodes(r->noise));
    if (!noise) return nullptr;
    Ref labels = Ref::steal(
        py_list(r->labels, [](std::int32_t l) { return PyLong_FromLong(l); }));
    if (!labels) return nullptr;
    return PyTuple_Pack(3, clusters.get(), noise.get(), labels.get());
}

constexpr char kOpticsClusterDoc[] =
    "optics_cluster(num_nodes, similarities, min_samples, extract_threshold)\n--\n\n"
    "Run OPTICS clustering on pairwise similarities.";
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
    return py_float(Score(*num_nodes, *triples, *labels));
}

constexpr char kSilhouetteScoreDoc[] =
    "silhouette_score(num_nodes, similarities, labels)\n--\n\n"
    "Compute silhouette score for a clustering.";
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

}  // namespace
}  // namespace vorlith::py
