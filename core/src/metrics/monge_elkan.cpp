#include <vector>

#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/preprocess/tokenize.hpp"

namespace vorlith::metrics {

double monge_elkan_similarity(std::string_view a, std::string_view b, const Metric& inner) {
    const std::vector<std::string> ta = preprocess::whitespace_tokenize(a);
    const std::vector<std::string> tb = preprocess::whitespace_tokenize(b);
    if (ta.empty() && tb.empty()) return 1.0;
    if (ta.empty() || tb.empty()) return 0.0;
    double total = 0.0;
    for (const std::string& t : ta) {
        double best = 0.0;
        for (const std::string& u : tb) {
            const double s = inner.similarity(t, u);
            // Only a strictly greater score replaces the best, so a NaN never sticks
            // and negative scores count as 0.0.
            if (s > best) best = s;
        }
        total += best;
    }
    return total / static_cast<double>(ta.size());
}

}  // namespace vorlith::metrics
