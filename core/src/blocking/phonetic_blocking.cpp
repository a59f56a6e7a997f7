/*
 * Blocks on equal phonetic codes: each record's field text is encoded by the configured algorithm,
 * and views of the codes become keys for the shared key-group engine, so dedup, link and key
 * groups behave as in exact blocking but on codes.
 */
#include "vorlith/blocking/phonetic_blocking.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocking/detail/key_groups.hpp"

namespace vorlith::blocking {
namespace {

// The codes of the field texts, and views of them as keys.
struct Codes {
    std::vector<std::string> code;
    std::vector<std::optional<std::string_view>> key;
};

Codes codes_of(const RecordBatch& batch, const std::string& field,
               const phonetic::PhoneticAlgorithm& algorithm) {
    Codes c;
    c.code.resize(batch.size());
    c.key.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const auto t = batch[i].get_text(field);
        if (!t) continue;
        // A record without the field's text keeps an empty code and, below, gets no key.
        c.code[i] = algorithm.encode(*t);
    }
    // Views only once the codes no longer move.
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (batch[i].get_text(field)) c.key[i] = c.code[i];
    return c;
}

}  // namespace

Pairs PhoneticBlocking::block_dedup(const RecordBatch& batch) const {
    return block_dedup_grouped(batch).pairs;
}

GroupedPairs PhoneticBlocking::block_dedup_grouped(const RecordBatch& batch) const {
    // c stays a named local because the keys view its codes while the engine runs.
    const Codes c = codes_of(batch, field_, algorithm_);
    return detail::key_pairs_dedup(c.key);
}

Pairs PhoneticBlocking::block_link(const RecordBatch& left, const RecordBatch& right) const {
    return block_link_grouped(left, right).pairs;
}

GroupedPairs PhoneticBlocking::block_link_grouped(const RecordBatch& left,
                                                  const RecordBatch& right) const {
    const Codes l = codes_of(left, field_, algorithm_);
    const Codes r = codes_of(right, field_, algorithm_);
    return detail::key_pairs_link(l.key, r.key);
}

std::optional<KeyGroups> PhoneticBlocking::key_groups(const RecordBatch& batch) const {
    const Codes c = codes_of(batch, field_, algorithm_);
    return detail::key_groups_of(c.key);
}

}  // namespace vorlith::blocking
