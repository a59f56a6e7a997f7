#include "blocking/detail/field_texts.hpp"

#include <algorithm>

#include "vorlith/preprocess/text.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::blocking::detail {

FieldTexts field_texts(const record::RecordBatch& batch, std::string_view field, bool lower) {
    FieldTexts out;
    out.text.resize(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const auto t = batch[i].get_text(field);
        if (!t) continue;
        if (!lower) {
            out.text[i] = *t;
            continue;
        }
        if (text::is_ascii(*t)) {
            if (std::none_of(t->begin(), t->end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
                out.text[i] = *t;
                continue;
            }
            std::string& s = out.storage.emplace_back(*t);
            for (char& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            out.text[i] = s;
            continue;
        }
        // Well-formed UTF-8 from here on (each invalid sequence becomes U+FFFD, as when
        // text is decoded anywhere else), so that blockers may cut at lead bytes.
        std::string lowered = preprocess::fold_case(*t);
        if (!text::is_valid_utf8(lowered)) lowered = text::encode_utf8(text::decode_utf8(lowered));
        out.text[i] = out.storage.emplace_back(std::move(lowered));
    }
    return out;
}

}  // namespace vorlith::blocking::detail
