// Stable ascending sort on a double key in which an item whose key is NaN keeps its
// position: NaN compares equal to everything, so it is never moved, and the numbers
// are sorted among the remaining slots.
#pragma once

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace vorlith::cluster::detail {

template <class T, class Key>
void stable_sort_keeping_nan(std::span<T> items, Key key, std::vector<T>& scratch) {
    auto less = [&](const T& a, const T& b) { return key(a) < key(b); };
    auto is_nan = [&](const T& item) { return std::isnan(key(item)); };
    if (std::none_of(items.begin(), items.end(), is_nan)) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    scratch.clear();
    for (const T& item : items) {
        if (!is_nan(item)) scratch.push_back(item);
    }
    std::stable_sort(scratch.begin(), scratch.end(), less);
    auto next = scratch.begin();
    for (T& item : items) {
        if (!is_nan(item)) item = *next++;
    }
}

}  // namespace vorlith::cluster::detail
