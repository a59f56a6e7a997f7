// The binary form of a Metric: variant index (u32 LE), then the variant's parameters;
// inner metrics are written inline, recursively.
#include <string>

#include "vorlith/io/bytes.hpp"
#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::metrics {

namespace {

// Whether a CustomMetricsByName lives on this thread. Kept to this file: the flag is
// only read and written through the class's out-of-line members.
thread_local bool BY_NAME = false;

}  // namespace

// Saves the flag from the enclosing scope and sets it; the destructor puts it back, so nested
// instances unwind in reverse order.
CustomMetricsByName::CustomMetricsByName() noexcept : previous_(BY_NAME) { BY_NAME = true; }

CustomMetricsByName::~CustomMetricsByName() { BY_NAME = previous_; }

bool CustomMetricsByName::active() noexcept { return BY_NAME; }

namespace {

// Inner metrics nest; a corrupt file must not recurse without bound.
constexpr int kMaxDepth = 64;

// Appends m to buf (through w, which writes to buf).
Status write_at(const Metric& m, io::ByteWriter& w, std::vector<std::byte>& buf) {
    // In by-name mode, a custom metric is written as the index kBuiltinMetricCount, one past every
    // built-in index, followed by its name. read_at recognises the same pair.
    if (m.is_custom() && CustomMetricsByName::active()) {
        w.u32(kBuiltinMetricCount);
        w.str(m.name());
        return ok_status();
    }
    // Bytes already written by an enclosing metric stay in buf, but write_metric drops buf on
    // failure.
    if (m.is_custom()) {
        return invalid_config(
            "serialization failed: the enum variant Metric::Custom cannot be serialized");
    }
    // Variants with no case below write only their index; read_at rebuilds those through
    // Metric::builtin.
    w.u32(m.index());
    const auto& v = m.value();
    switch (m.index()) {
        case 4:
            w.f64(std::get<variant::JaroWinkler>(v).prefix_weight);
            break;
        case 5:
            w.u64(std::get<variant::Cosine>(v).n);
            break;
        case 14:
            w.u64(std::get<variant::NgramSimilarity>(v).n);
            break;
        // The four costs are written in the order insert, delete, substitute, transpose, which is
        // the order read_at reads them back.
        case 8: {
            const auto& x = std::get<variant::WeightedLevenshtein>(v);
            for (double d : {x.insert_cost, x.delete_cost, x.substitute_cost, x.transpose_cost})
                w.f64(d);
            break;
        }
        case 15: {
            const auto& x = std::get<variant::SmithWaterman>(v);
            for (double d : {x.match_score, x.mismatch_penalty, x.gap_penalty}) w.f64(d);
            break;
        }
        case 18: {
            const auto& x = std::get<variant::NeedlemanWunsch>(v);
            for (double d : {x.match_score, x.mismatch_penalty, x.gap_penalty}) w.f64(d);
            break;
        }
        case 19: {
            const auto& x = std::get<variant::Gotoh>(v);
            for (double d : {x.match_score, x.mismatch_penalty, x.gap_open, x.gap_extend}) w.f64(d);
            break;
        }
        // The algorithm bytes go straight into buf, then the inner metric, then the weight.
        // read_at expects exactly this order.
        case 16: {
            const auto& x = std::get<variant::PhoneticHybrid>(v);
            phonetic::write_phonetic_algorithm(x.algorithm, buf);
            if (auto s = write_at(x.inner.get(), w, buf); !s) return s;
            w.f64(x.phonetic_weight);
            break;
        }
        case 20:
            return write_at(std::get<variant::MongeElkan>(v).inner.get(), w, buf);
        default:
            break;
    }
    return ok_status();
}

}  // namespace

// out is extended only once the whole metric, inner metrics included, has been written.
Status write_metric(const Metric& metric, std::vector<std::byte>& out) {
    // A scratch buffer, so that a failure leaves out unchanged.
    std::vector<std::byte> buf;
    io::ByteWriter w(buf);
    if (auto s = write_at(metric, w, buf); !s) return s;
    out.insert(out.end(), buf.begin(), buf.end());
    return ok_status();
}

namespace {

// depth starts at 0 and grows by one per inner metric, so nesting deeper than kMaxDepth fails
// instead of recursing further.
Result<Metric> read_at(io::ByteReader& r, int depth) {
    if (depth > kMaxDepth) return io::ByteReader::failure("metric nesting too deep");
    auto index = r.u32();
    if (!index) return std::move(index).error();
    const std::uint32_t i = *index;
    // Without by-name mode, this same index falls through to the range check below and is
    // rejected.
    if (i == kBuiltinMetricCount && CustomMetricsByName::active()) {
        auto name = r.str();
        if (!name) return std::move(name).error();
        return metric_from_name(*name);
    }
    if (i >= kBuiltinMetricCount) {
        return io::ByteReader::failure("invalid value: integer `" + std::to_string(i) +
                                       "`, expected variant index 0 <= i < 21");
    }
// Declares a local named field, reads it, and returns the reader's error on failure.
#define VORLITH_READ(field, kind)                   \
    auto field = r.kind();                          \
    if (!field) return std::move(field).error();
    switch (i) {
        case 4: {
            VORLITH_READ(w, f64)
            return Metric(variant::JaroWinkler{*w});
        }
        case 5: {
            VORLITH_READ(n, u64)
            return Metric(variant::Cosine{*n});
        }
        case 14: {
            VORLITH_READ(n, u64)
            return Metric(variant::NgramSimilarity{*n});
        }
        case 8: {
            VORLITH_READ(ins, f64)
            VORLITH_READ(del, f64)
            VORLITH_READ(sub, f64)
            VORLITH_READ(tra, f64)
            return Metric(variant::WeightedLevenshtein{*ins, *del, *sub, *tra});
        }
        // Both variants share one layout of three f64 values; i picks which one to build.
        case 15:
        case 18: {
            VORLITH_READ(match, f64)
            VORLITH_READ(mismatch, f64)
            VORLITH_READ(gap, f64)
            if (i == 15) return Metric(variant::SmithWaterman{*match, *mismatch, *gap});
            return Metric(variant::NeedlemanWunsch{*match, *mismatch, *gap});
        }
        case 19: {
            VORLITH_READ(match, f64)
            VORLITH_READ(mismatch, f64)
            VORLITH_READ(open, f64)
            VORLITH_READ(extend, f64)
            return Metric(variant::Gotoh{*match, *mismatch, *open, *extend});
        }
        case 16: {
            // The phonetic reader works on raw pointers, so the ByteReader is recreated from p
            // afterwards and reading continues where p stands.
            const std::byte* p = r.position();
            const std::byte* limit = p + r.remaining();
            auto algorithm = phonetic::read_phonetic_algorithm(p, limit);
            if (!algorithm) return std::move(algorithm).error();
            r = io::ByteReader(p, limit);
            auto inner = read_at(r, depth + 1);
            if (!inner) return inner;
            VORLITH_READ(weight, f64)
            return Metric(variant::PhoneticHybrid{*algorithm, InnerMetric(std::move(inner).value()),
                                                  *weight});
        }
        case 20: {
            auto inner = read_at(r, depth + 1);
            if (!inner) return inner;
            return Metric(variant::MongeElkan{InnerMetric(std::move(inner).value())});
        }
        default:
            return Metric::builtin(i);
    }
#undef VORLITH_READ
}

}  // namespace

// p advances past the metric only on success; on failure it keeps its old position.
Result<Metric> read_metric(const std::byte*& p, const std::byte* limit) {
    io::ByteReader r(p, limit);
    auto m = read_at(r, 0);
    if (m) p = r.position();
    return m;
}

}  // namespace vorlith::metrics
