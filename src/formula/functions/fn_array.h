// fn_array.h: the ordering of SORT and UNIQUE, and the stable sort behind SORT.
//
// Index:
//   SortKey, sort_key, compare_sort_keys, compare_values_for_sort
//   stable_merge_sort
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "formula/eval/value.h"

// What compare_values_for_sort reads of a value, computed once per element so that a
// sort does not rebuild display texts on every comparison.
struct SortKey {
    bool error = false;       // Errors are incomparable with everything
    bool numeric = false;     // value_to_number gave a number
    double number = 0;
    std::string lower_text;   // value_display_text, A-Z lower-cased
};
SortKey sort_key(const Value& v);
ValueOrder compare_sort_keys(const SortKey& a, const SortKey& b);

// Numbers (also booleans, Empty and number text) compare by value when both sides read
// as numbers; otherwise by lower-cased display text. Errors and NaN are incomparable.
ValueOrder compare_values_for_sort(const Value& a, const Value& b);

// Sorts the indexes stably, asking only before(x, y). Rows with neither before the other
// keep their order; whatever the predicate answers (even inconsistently), the result is a
// permutation of the input.
template <typename Before>
void stable_merge_sort(std::vector<uint32_t>& idx, Before before) {
    size_t n = idx.size();
    if (n < 2) return;
    std::vector<uint32_t> tmp(n);
    uint32_t* src = idx.data();
    uint32_t* dst = tmp.data();
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = lo + width < n ? lo + width : n;
            size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
            size_t i = lo, j = mid, k = lo;
            // Take from the right run only when it goes strictly before the left one.
            while (i < mid && j < hi) dst[k++] = before(src[j], src[i]) ? src[j++] : src[i++];
            while (i < mid) dst[k++] = src[i++];
            while (j < hi) dst[k++] = src[j++];
        }
        uint32_t* t = src;
        src = dst;
        dst = t;
    }
    if (src != idx.data()) idx.assign(src, src + n);
}
