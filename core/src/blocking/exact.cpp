/*
 * Blocks on exact equality of one field's text: each batch's field texts become keys for the
 * shared key-group engine, and the plain dedup and link results are the pairs of the grouped ones,
 * so both forms always agree.
 */
#include "vorlith/blocking/exact.hpp"

#include "blocking/detail/field_texts.hpp"
#include "blocking/detail/key_groups.hpp"

namespace vorlith::blocking {

Pairs ExactBlocking::block_dedup(const RecordBatch& batch) const {
    return block_dedup_grouped(batch).pairs;
}

GroupedPairs ExactBlocking::block_dedup_grouped(const RecordBatch& batch) const {
    const auto texts = detail::field_texts(batch, field_, false);
    return detail::key_pairs_dedup(texts.text);
}

Pairs ExactBlocking::block_link(const RecordBatch& left, const RecordBatch& right) const {
    return block_link_grouped(left, right).pairs;
}

GroupedPairs ExactBlocking::block_link_grouped(const RecordBatch& left,
                                               const RecordBatch& right) const {
    const auto l = detail::field_texts(left, field_, false);
    const auto r = detail::field_texts(right, field_, false);
    return detail::key_pairs_link(l.text, r.text);
}

std::optional<KeyGroups> ExactBlocking::key_groups(const RecordBatch& batch) const {
    // Always returns groups for this strategy; records with no key belong to none.
    return detail::key_groups_of(detail::field_texts(batch, field_, false).text);
}

}  // namespace vorlith::blocking
