/*
 * Builds a prefix-filter index over q-gram tokens of the choice texts and answers which choices
 * may share enough tokens with a query to reach a threshold. Each text becomes a set of tokens, a
 * gram plus its repeat number, so multisets compare as sets. GramRule turns the threshold into
 * edit budgets and a least shared-token count per length. The constructor orders all tokens rarest
 * first, keeps only each text's prefix under that order in posting lists, and candidates probes a
 * query's prefix under the same order, so two texts with enough shared tokens meet in at least one
 * list.
 */
#include "metrics/detail/qgram_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "vorlith/parallel/stop.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics::detail {

namespace {

// Far above any rounding difference between the bound and the score it bounds.
constexpr double kSlack = 1e-9;

// The tokens of text: its grams, the k-th repeat of a gram as occurrence k.
void text_tokens(std::u32string_view text, std::vector<std::uint64_t>& grams,
                 std::vector<TokenKey>& out) {
    // The grams arrive sorted, so repeats of one gram are adjacent and numbered 0, 1, 2...; for
    // "aaaa" the two "aaa" grams become occurrences 0 and 1.
    text_qgrams(text, grams);
    out.clear();
    for (std::size_t k = 0; k < grams.size(); ++k) {
        const std::uint32_t occurrence =
            k > 0 && grams[k] == grams[k - 1] ? out.back().occurrence + 1 : 0;
        out.push_back(TokenKey{grams[k], occurrence});
    }
}

}  // namespace

void text_qgrams(std::u32string_view text, std::vector<std::uint64_t>& out) {
    out.clear();
    if (text.size() < kGram) return;
    for (std::size_t k = 0; k + kGram <= text.size(); ++k)
        out.push_back((std::uint64_t{text[k]} << 42) | (std::uint64_t{text[k + 1]} << 21) |
                      std::uint64_t{text[k + 2]});
    std::sort(out.begin(), out.end());
}

long GramRule::max_edits(std::size_t l) const noexcept {
    // The slack keeps a product such as 0.2 * 10 that rounds to 1.9999999 from flooring to 1:
    // threshold 0.8 and l 10 give 2 edits.
    return static_cast<long>(std::floor((1.0 - threshold + kSlack) * static_cast<double>(l)));
}

bool GramRule::reachable(std::size_t p, std::size_t q) const noexcept {
    if (equal_lengths && p != q) return false;
    const std::size_t l = std::max(p, q);
    // Two empty texts are always reachable; otherwise the length gap alone costs that many edits.
    return l == 0 || max_edits(l) >= static_cast<long>(p > q ? p - q : q - p);
}

long GramRule::min_shared(std::size_t n) const noexcept {
    // Every reachable length lies within n / threshold.
    const auto longest =
        static_cast<std::size_t>(static_cast<double>(n) / (threshold - kSlack) + 2.0);
    long need = std::numeric_limits<long>::max();
    // The minimum is taken over every reachable partner length, so the count holds for any
    // partner; e.g. with kGram 3 and per_edit 3, n = q = 10 at threshold 0.8 gives 8 grams minus 3
    // * 2, so 2 shared tokens.
    for (std::size_t q = equal_lengths ? n : 0; q <= (equal_lengths ? n : longest); ++q) {
        if (!reachable(n, q)) continue;
        const std::size_t l = std::max(n, q);
        need = std::min(need, static_cast<long>(l) - static_cast<long>(kGram) + 1 -
                                  per_edit * max_edits(l));
    }
    // A result of zero or less means length n gives no usable bound.
    return need;
}

QgramIndex::QgramIndex(std::span<const std::string_view> texts,
                       std::span<const unsigned char> skip, const GramRule& rule)
    : rule_(rule) {
    // The tokens of every text, then their order (rarest first, ties by key), then the
    // prefix of each text under that order, sorted into posting lists by token.
    std::vector<std::uint32_t> ids;
    // ends is an offset table: the token ids of text j are ids[ends[j], ends[j+1]); a skipped text
    // gets an empty range.
    std::vector<std::uint64_t> ends(texts.size() + 1, 0);
    std::vector<std::uint32_t> lengths(texts.size(), 0);
    std::vector<TokenKey> keys;  // by token id
    std::u32string units;
    std::vector<std::uint64_t> grams;
    std::vector<TokenKey> tokens;
    const parallel::Checkpoint cp;
    for (std::size_t j = 0; j < texts.size(); ++j) {
        if (j % 1024 == 0) cp.check();
        if (!skip[j]) {
            units.clear();
            text::decode_utf8_append(texts[j], units);
            lengths[j] = static_cast<std::uint32_t>(
                std::min<std::size_t>(units.size(), std::numeric_limits<std::uint32_t>::max()));
            text_tokens(units, grams, tokens);
            for (const TokenKey& t : tokens) {
                // Ids are dense in order of first appearance; since a text's tokens are distinct,
                // holders_ counts the texts holding each token.
                auto [it, fresh] = ids_.try_emplace(t, static_cast<std::uint32_t>(keys.size()));
                if (fresh) {
                    keys.push_back(t);
                    holders_.push_back(0);
                }
                ++holders_[it->second];
                ids.push_back(it->second);
            }
        }
        ends[j + 1] = ids.size();
    }
    // The same key order, holders then gram then occurrence, is used by candidates; with a
    // different order the two prefixes need not meet.
    const auto before = [&](std::uint32_t x, std::uint32_t y) {
        return std::tie(holders_[x], keys[x].gram, keys[x].occurrence) <
               std::tie(holders_[y], keys[y].gram, keys[y].occurrence);
    };
    std::vector<std::uint32_t> rank(keys.size());
    {
        std::vector<std::uint32_t> order(keys.size());
        for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(), before);
        for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    }
    std::vector<long> need_of_length;
    const auto need = [&](std::size_t n) {
        if (n >= need_of_length.size()) {
            const std::size_t from = need_of_length.size();
            need_of_length.resize(n + 1);
            for (std::size_t k = from; k <= n; ++k) need_of_length[k] = rule_.min_shared(k);
        }
        return need_of_length[n];
    };
    // Keep each text's prefix at the front of its slice; count the postings per token.
    starts_.assign(keys.size() + 1, 0);
    std::vector<std::uint64_t> prefix_ends(texts.size(), 0);
    for (std::size_t j = 0; j < texts.size(); ++j) {
        if (j % 1024 == 0) cp.check();
        if (skip[j]) continue;
        auto* first = ids.data() + ends[j];
        auto* last = ids.data() + ends[j + 1];
        const long shared = need(lengths[j]);
        // A text of unbounded length cannot be ruled out by gram counts, so it is listed for every
        // query instead of indexed.
        if (shared <= 0) {
            unbounded_.push_back(static_cast<std::uint32_t>(j));
            continue;
        }
        // Prefix filtering: any text sharing at least shared tokens with this one shares one among
        // its first size - shared + 1 tokens under the global order.
        const auto keep = static_cast<std::size_t>(
            std::max<long>(0, static_cast<long>(last - first) - shared + 1));
        std::partial_sort(first, first + keep, last,
                          [&](std::uint32_t x, std::uint32_t y) { return rank[x] < rank[y]; });
        prefix_ends[j] = ends[j] + keep;
        for (auto* p = first; p != first + keep; ++p) ++starts_[*p + 1];
    }
    // After the running sum, starts_[id] is where token id's postings begin; fill holds each
    // list's write cursor.
    for (std::size_t k = 1; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
    postings_.resize(starts_.back());
    std::vector<std::uint64_t> fill(starts_.begin(), starts_.end() - 1);
    // Texts are written in increasing j, so each posting list is ascending.
    for (std::size_t j = 0; j < texts.size(); ++j)
        for (std::uint64_t at = ends[j]; at < prefix_ends[j]; ++at)
            postings_[fill[ids[at]]++] = static_cast<std::uint32_t>(j);
}

bool QgramIndex::candidates(std::u32string_view query, std::vector<std::uint32_t>& mark,
                            std::uint32_t stamp, std::vector<std::uint32_t>& out) const {
    // False tells the caller no bound exists and every choice must be scored.
    const long shared = rule_.min_shared(query.size());
    if (shared <= 0) return false;
    std::vector<std::uint64_t> grams;
    std::vector<TokenKey> tokens;
    text_tokens(query, grams, tokens);
    // (choices holding it, key, id or none): unknown tokens, held by no choice, first.
    struct Probe {
        std::uint32_t holders;
        TokenKey key;
        const std::uint32_t* id;
    };
    std::vector<Probe> probes;
    probes.reserve(tokens.size());
    for (const TokenKey& t : tokens) {
        const auto it = ids_.find(t);
        // Tokens absent from the index sort first with zero holders; they take prefix slots but
        // have no postings.
        probes.push_back(it == ids_.end() ? Probe{0, t, nullptr}
                                          : Probe{holders_[it->second], t, &it->second});
    }
    const auto keep = static_cast<std::size_t>(
        std::max<long>(0, static_cast<long>(probes.size()) - shared + 1));
    std::partial_sort(probes.begin(), probes.begin() + static_cast<std::ptrdiff_t>(keep),
                      probes.end(), [](const Probe& x, const Probe& y) {
                          return std::tie(x.holders, x.key.gram, x.key.occurrence) <
                                 std::tie(y.holders, y.key.gram, y.key.occurrence);
                      });
    // mark must cover every text index, and stamp must differ from every value left in mark, so
    // each choice is appended once per query; out is appended to, not cleared.
    const auto add = [&](std::uint32_t j) {
        if (mark[j] == stamp) return;
        mark[j] = stamp;
        out.push_back(j);
    };
    for (std::size_t k = 0; k < keep; ++k) {
        if (probes[k].id == nullptr) continue;
        const std::uint32_t id = *probes[k].id;
        for (std::uint64_t at = starts_[id]; at < starts_[id + 1]; ++at) add(postings_[at]);
    }
    // Unbounded choices are added whatever the query's tokens.
    for (const std::uint32_t j : unbounded_) add(j);
    return true;
}

}  // namespace vorlith::metrics::detail
