#include "vorlith/classify/logistic_regression.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "classify/detail/logistic_lanes.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/parallel/stop.hpp"

#if defined(__x86_64__)
#define VORLITH_LOGISTIC_AVX2 1
#endif

namespace vorlith::classify {
namespace {

constexpr std::size_t kLanes = 4;

// Values of one block, about 64 KiB: the block's samples stay in the cache between
// the pass that computes their errors and the passes that weight them.
constexpr std::size_t kBlockValues = 8192;

// e^x: clamping keeps the two scale factors normal (and lets NaN through), beyond
// the clamp the result is infinity or zero anyway.
constexpr double kExpLow = -746.0;
constexpr double kExpHigh = 710.0;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 32 significant bits: n x kLn2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kShifter = 6755399441055744.0;  // 1.5 x 2^52: adding it rounds to an integer
constexpr double kBiasedShifter = kShifter + 1023.0;

constexpr double inverse_factorial(int k) {
    double f = 1.0;
    for (int i = 2; i <= k; ++i) f *= i;
    return 1.0 / f;
}

constexpr int kDegree = 13;

// 1 / k! for k = 0 .. kDegree, each rounded once.
constexpr auto kTaylor = [] {
    std::array<double, kDegree + 1> c{};
    for (int k = 0; k <= kDegree; ++k) c[static_cast<std::size_t>(k)] = inverse_factorial(k);
    return c;
}();

// Four lanes as a GCC vector: the same source gives the portable kernel and, inside a
// function compiled for AVX2, the AVX2 one. AVX2 comes without "fma", so the compiler
// cannot fuse a multiply and an add into a differently rounded operation.
// Every function taking or returning one is inlined, so the warning about its calling
// convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double VLanes __attribute__((vector_size(32)));
typedef std::uint64_t ULanes __attribute__((vector_size(32)));
typedef std::uint8_t BLanes __attribute__((vector_size(4)));

[[gnu::always_inline]] inline VLanes splat(double a) { return VLanes{a, a, a, a}; }
[[gnu::always_inline]] inline VLanes load(const double* p) {
    VLanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store(double* p, const VLanes& v) { std::memcpy(p, &v, sizeof v); }
// a > b ? a : b and a < b ? a : b lane by lane, so a NaN in b is kept.
[[gnu::always_inline]] inline VLanes max_keep(const VLanes& a, const VLanes& b) { return a > b ? a : b; }
[[gnu::always_inline]] inline VLanes min_keep(const VLanes& a, const VLanes& b) { return a < b ? a : b; }
// 2^n for integral n in [-1022, 1023]: n + 1023 + 1.5 x 2^52 holds n + 1023 in its
// low mantissa bits, which the shift moves into the exponent field.
[[gnu::always_inline]] inline VLanes pow2(const VLanes& n) {
    return std::bit_cast<VLanes>(std::bit_cast<ULanes>(n + splat(kBiasedShifter)) << 52);
}

// e^a and e^b, their steps interleaved: each is a long chain of dependent operations,
// and two side by side keep the arithmetic units busy.
[[gnu::always_inline]] inline void exp_pair(const VLanes& a, const VLanes& b, VLanes& ea, VLanes& eb) {
    const VLanes xa = min_keep(splat(kExpHigh), max_keep(splat(kExpLow), a));
    const VLanes xb = min_keep(splat(kExpHigh), max_keep(splat(kExpLow), b));
    const VLanes na = (xa * splat(kInvLn2) + splat(kShifter)) - splat(kShifter);
    const VLanes nb = (xb * splat(kInvLn2) + splat(kShifter)) - splat(kShifter);
    const VLanes ra = (xa - na * splat(kLn2Hi)) - na * splat(kLn2Lo);
    const VLanes rb = (xb - nb * splat(kLn2Hi)) - nb * splat(kLn2Lo);
    VLanes qa = splat(kTaylor[kDegree]);
    VLanes qb = qa;
    for (std::size_t k = kDegree - 1; k >= 1; --k) {
        qa = qa * ra + splat(kTaylor[k]);
        qb = qb * rb + splat(kTaylor[k]);
    }
    const VLanes pa = qa * ra + splat(1.0);
    const VLanes pb = qb * rb + splat(1.0);
    // n is split in two halves so that both powers stay normal numbers.
    const VLanes ha = (na * splat(0.5) + splat(kShifter)) - splat(kShifter);
    const VLanes hb = (nb * splat(0.5) + splat(kShifter)) - splat(kShifter);
    ea = (pa * pow2(ha)) * pow2(na - ha);
    eb = (pb * pow2(hb)) * pow2(nb - hb);
}

// The samples regrouped by fours; the lanes past the last sample hold zeros.
struct Groups {
    std::size_t features = 0;
    std::size_t samples = 0;
    std::size_t groups = 0;
    std::size_t groups_per_block = 0;
    std::size_t blocks = 0;
    std::vector<double> x;  // group-major: for each group, feature by feature, four values
    std::vector<std::uint8_t> y;  // the group's labels (0 or 1)

    Groups(const TrainingSet& vectors, std::span<const std::uint8_t> labels)
        : features(vectors.num_features()), samples(vectors.rows()),
          groups((samples + kLanes - 1) / kLanes),
          groups_per_block(std::max<std::size_t>(1, kBlockValues / (kLanes * std::max<std::size_t>(1, features)))),
          blocks((groups + groups_per_block - 1) / groups_per_block),
          x(groups * features * kLanes, 0.0), y(groups * kLanes, 0) {
        for (std::size_t j = 0; j < samples; ++j) {
            const std::size_t g = j / kLanes, l = j % kLanes;
            const std::span<const double> row = vectors.row(j);
            for (std::size_t k = 0; k < features; ++k) x[(g * features + k) * kLanes + l] = row[k];
            y[j] = labels[j] != 0 ? 1 : 0;
        }
    }
};

// The sums of block b: out[k] = sum of x_jk e_j (k < K), out[K] = sum of e_j, in the
// lane order described in the header. errors is scratch of four values per group.
[[gnu::always_inline]] inline void block_sums(const Groups& s, std::size_t b, const double* w, double bias,
                                              double* errors, double* out) {
    const std::size_t first = b * s.groups_per_block;
    const std::size_t count = std::min(s.groups_per_block, s.groups - first);
    const std::size_t kf = s.features;
    const double* xs = s.x.data() + first * kf * kLanes;
    const std::uint8_t* ys = s.y.data() + first * kLanes;
    const VLanes one = splat(1.0);
    // The errors of groups g and g + 1 (a group past the block repeats g, unused).
    for (std::size_t g = 0; g < count; g += 2) {
        const std::size_t h = g + 1 < count ? g + 1 : g;
        const double* xg = xs + g * kf * kLanes;
        const double* xh = xs + h * kf * kLanes;
        VLanes zg = splat(bias);
        VLanes zh = zg;
        for (std::size_t k = 0; k < kf; ++k) {
            const VLanes wk = splat(w[k]);
            zg = zg + wk * load(xg + k * kLanes);
            zh = zh + wk * load(xh + k * kLanes);
        }
        VLanes eg, eh;
        exp_pair(-zg, -zh, eg, eh);
        BLanes yg, yh;
        std::memcpy(&yg, ys + g * kLanes, sizeof yg);
        std::memcpy(&yh, ys + h * kLanes, sizeof yh);
        store(errors + g * kLanes, one / (one + eg) - __builtin_convertvector(yg, VLanes));
        store(errors + h * kLanes, one / (one + eh) - __builtin_convertvector(yh, VLanes));
    }
    // Lanes past the last sample add nothing.
    if (first + count == s.groups)
        for (std::size_t j = s.samples; j < s.groups * kLanes; ++j) errors[(count - 1) * kLanes + j % kLanes] = 0.0;
    auto fold = [](const VLanes& acc) { return (acc[0] + acc[1]) + (acc[2] + acc[3]); };
    for (std::size_t k = 0; k < kf; ++k) {
        VLanes acc = splat(0.0);
        for (std::size_t g = 0; g < count; ++g) acc = acc + load(xs + (g * kf + k) * kLanes) * load(errors + g * kLanes);
        out[k] = fold(acc);
    }
    VLanes acc = splat(0.0);
    for (std::size_t g = 0; g < count; ++g) acc = acc + load(errors + g * kLanes);
    out[kf] = fold(acc);
}

using BlockFn = void (*)(const Groups&, std::size_t, const double*, double, double*, double*);

void block_sums_portable(const Groups& s, std::size_t b, const double* w, double bias, double* errors, double* out) {
    block_sums(s, b, w, bias, errors, out);
}

#ifdef VORLITH_LOGISTIC_AVX2
[[gnu::target("avx2")]] void block_sums_avx2(const Groups& s, std::size_t b, const double* w, double bias,
                                             double* errors, double* out) {
    block_sums(s, b, w, bias, errors, out);
}
#endif

BlockFn block_kernel(detail::LaneKernel kernel) {
#ifdef VORLITH_LOGISTIC_AVX2
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (kernel == detail::LaneKernel::Best && has_avx2) return &block_sums_avx2;
#endif
    (void)kernel;
    return &block_sums_portable;
}

}  // namespace

double detail::lane_exp(double x) noexcept {
    VLanes e, unused;
    exp_pair(splat(x), splat(0.0), e, unused);
    return e[0];
}

Result<LogisticModel> detail::train_logistic_lanes(const TrainingSet& vectors, std::span<const std::uint8_t> labels,
                                                   const LogisticConfig& config, LaneKernel kernel) {
    if (auto ok = check_labels(vectors, labels); !ok) return std::move(ok).error();
    if (vectors.rows() == 0) return empty_input("need at least one training example");
    const std::size_t k_count = vectors.num_features();
    const double n_real = static_cast<double>(vectors.rows());

    LogisticModel model;
    model.weights.assign(k_count, 0.0);
    model.threshold = config.threshold;
    if (config.max_iterations == 0) return model;

    const Groups samples(vectors, labels);
    const BlockFn block = block_kernel(kernel);
    const std::size_t stride = k_count + 1;
    std::vector<double> partial(samples.blocks * stride);
    std::vector<double> grad(stride);
    std::vector<double> previous(k_count);
    std::vector<double>& w = model.weights;
    bool finite_input = true;
    for (std::size_t j = 0; j < vectors.rows() && finite_input; ++j)
        for (const double x : vectors.row(j)) finite_input = finite_input && std::isfinite(x);
    parallel::StopScope* const scope = parallel::StopScope::current();
    for (std::uint64_t t = 0; t < config.max_iterations; ++t) {
        // An iteration takes milliseconds: look at the clock before each one.
        if (scope != nullptr) scope->check_due();
        const double bias = model.bias;
        parallel::run_ranges(samples.blocks, [&](std::size_t b, std::size_t e) {
            thread_local std::vector<double> errors;
            errors.resize(samples.groups_per_block * kLanes);
            for (std::size_t i = b; i < e; ++i) block(samples, i, w.data(), bias, errors.data(), &partial[i * stride]);
        });
        std::fill(grad.begin(), grad.end(), 0.0);
        for (std::size_t i = 0; i < samples.blocks; ++i)
            for (std::size_t k = 0; k < stride; ++k) grad[k] += partial[i * stride + k];
        double largest = 0.0;
        bool finite = true;
        previous = w;
        for (std::size_t k = 0; k < k_count; ++k) {
            const double step = config.learning_rate * (config.regularization * w[k] + grad[k] / n_real);
            w[k] -= step;
            finite = finite && std::isfinite(w[k]);
            largest = std::max(largest, std::abs(step));
        }
        const double step_b = config.learning_rate * grad[k_count] / n_real;
        // On finite samples, a diverging descent (a learning rate far too large) ends
        // at its last finite model instead of running into infinities and NaN.
        if (finite_input && (!finite || !std::isfinite(model.bias - step_b))) {
            w = previous;
            break;
        }
        model.bias -= step_b;
        model.iterations = t + 1;
        if (std::max(std::abs(step_b), largest) < kLogisticTolerance) break;
    }
    return model;
}

Result<LogisticModel> train_logistic_regression(const TrainingSet& vectors, std::span<const std::uint8_t> labels,
                                                const LogisticConfig& config) {
    return detail::train_logistic_lanes(vectors, labels, config, detail::LaneKernel::Best);
}

}  // namespace vorlith::classify
