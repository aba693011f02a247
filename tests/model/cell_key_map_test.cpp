// cell_key_map_test.cpp: the flat insertion-ordered CellKey map against std::map, and the
// CellKey set against std::set.
//
// Index:
//   order: insertion order, erase keeps the others' order, a key inserted again goes last
//   find after erase: every probe chain stays whole (backward-shift deletion)
//   growth and squeezing: rehash, erased entries squeezed out, values kept
//   random operations against a reference
//   ranges for workers, copies and equality
//   assign_entries: a whole list gives what inserting it entry by entry gives
//   CellKeySet: insertion order, erase while iterating, random operations, copies
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/cell.h"

namespace {

std::vector<CellKey> keys_in_order(const CellKeyMap<int>& m) {
    std::vector<CellKey> out;
    for (const auto& [k, v] : m) out.push_back(k);
    return out;
}

TEST(CellKeyMap, IteratesInInsertionOrderAndEraseKeepsTheRest) {
    CellKeyMap<int> m;
    const std::vector<CellKey> keys{{5, 1}, {0, 0}, {9, 3}, {2, 2}, {7, 0}};
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_TRUE(m.try_emplace(keys[i], (int)i).second);
    EXPECT_EQ(keys_in_order(m), keys);
    EXPECT_FALSE(m.try_emplace({9, 3}, 99).second);  // no second entry, value kept
    EXPECT_EQ(m.at({9, 3}), 2);
    EXPECT_EQ(m.erase({9, 3}), 1u);
    EXPECT_EQ(m.erase({9, 3}), 0u);
    EXPECT_EQ(keys_in_order(m), (std::vector<CellKey>{{5, 1}, {0, 0}, {2, 2}, {7, 0}}));
    m[{9, 3}] = 7;  // inserted again: last
    EXPECT_EQ(keys_in_order(m), (std::vector<CellKey>{{5, 1}, {0, 0}, {2, 2}, {7, 0}, {9, 3}}));
    m.insert_or_assign(CellKey{5, 1}, 50);  // assigning keeps the place
    EXPECT_EQ(m.begin()->second, 50);
    EXPECT_EQ(m.size(), 5u);
}

TEST(CellKeyMap, EraseWhileIteratingKeepsEveryOtherEntry) {
    CellKeyMap<int> m;
    for (uint32_t r = 0; r < 100; ++r) m[{r, r % 7}] = (int)r;
    for (auto it = m.begin(); it != m.end();) it = it->second % 3 == 0 ? m.erase(it) : std::next(it);
    std::vector<int> left;
    for (const auto& [k, v] : m) left.push_back(v);
    std::vector<int> want;
    for (int r = 0; r < 100; ++r)
        if (r % 3) want.push_back(r);
    EXPECT_EQ(left, want);
}

// Keys that share a home slot: erasing one in the middle of a chain leaves the later ones
// findable, across the end of the index too.
TEST(CellKeyMap, FindAfterEraseInCollidingChains) {
    CellKeyMap<int> m;
    std::map<std::pair<uint32_t, uint32_t>, int> want;
    // Many keys in a small index make long chains; erase every third, then find all.
    for (uint32_t i = 0; i < 13; ++i) {
        m[{i * 16, i}] = (int)i;
        want[{i * 16, i}] = (int)i;
    }
    for (uint32_t i = 0; i < 13; i += 3) {
        m.erase({i * 16, i});
        want.erase({i * 16, i});
    }
    for (uint32_t i = 0; i < 13; ++i) {
        auto it = m.find({i * 16, i});
        bool kept = want.count({i * 16, i}) > 0;
        ASSERT_EQ(it != m.end(), kept) << i;
        if (kept) EXPECT_EQ(it->second, (int)i);
    }
}

TEST(CellKeyMap, GrowsAndSqueezesOutErasedEntriesKeepingValuesAndOrder) {
    CellKeyMap<std::string> m;
    for (uint32_t r = 0; r < 5000; ++r) m[{r, 1}] = std::to_string(r);  // many rehashes
    for (uint32_t r = 0; r < 5000; ++r)
        if (r % 4) m.erase({r, 1});
    EXPECT_EQ(m.size(), 1250u);
    EXPECT_EQ(m.entry_count(), 5000u);  // erased entries stay until an insert squeezes them
    m[{9999, 9}] = "last";
    EXPECT_EQ(m.entry_count(), 1251u);
    uint32_t expect = 0;
    for (const auto& [k, v] : m) {
        if (k.row == 9999) {
            EXPECT_EQ(v, "last");
            continue;
        }
        EXPECT_EQ(k.row, expect);
        EXPECT_EQ(v, std::to_string(expect));
        expect += 4;
    }
    EXPECT_EQ(expect, 5000u);
    for (uint32_t r = 0; r < 5000; ++r) EXPECT_EQ(m.contains({r, 1}), r % 4 == 0) << r;
}

// Random inserts, assignments and erases, checked against std::map for contents and
// against a list for the order.
TEST(CellKeyMap, RandomOperationsMatchAReference) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 rng(seed);
        CellKeyMap<int> m;
        std::map<std::pair<uint32_t, uint32_t>, int> ref;
        std::vector<CellKey> order;
        for (int step = 0; step < 20000; ++step) {
            CellKey k{rng() % 64, rng() % 64};
            int op = (int)(rng() % 10);
            if (op < 5) {
                int v = (int)rng();
                bool fresh = !ref.count({k.row, k.col});
                m.insert_or_assign(k, v);
                ref[{k.row, k.col}] = v;
                if (fresh) order.push_back(k);
            } else if (op < 8) {
                EXPECT_EQ(m.erase(k), ref.erase({k.row, k.col}));
                std::erase(order, k);
            } else {
                auto it = m.find(k);
                auto r = ref.find({k.row, k.col});
                ASSERT_EQ(it != m.end(), r != ref.end());
                if (r != ref.end()) EXPECT_EQ(it->second, r->second);
            }
            if (step % 997 == 0) {
                ASSERT_EQ(m.size(), ref.size());
                ASSERT_EQ(keys_in_order(m), order) << "seed " << seed << ", step " << step;
            }
        }
        ASSERT_EQ(keys_in_order(m), order);
        for (const auto& [k, v] : m) EXPECT_EQ(v, ref.at({k.row, k.col}));
    }
}

// A list taken whole (repeated keys, erased keys, sizes across the index's growth) leaves
// the map that operator[] and assignment entry by entry leave: the same keys in the same
// order, each with its last value, and lookups that find them.
TEST(CellKeyMap, AssignEntriesIsInsertingThemOneByOne) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        for (size_t n : {0u, 1u, 7u, 300u, 5000u}) {
            std::mt19937 rng(seed);
            std::vector<std::pair<CellKey, int>> list;
            for (size_t i = 0; i < n; ++i) {
                CellKey k = rng() % 8 == 0 ? ERASED_CELL_KEY : CellKey{rng() % 97, rng() % 13};
                list.push_back({k, (int)rng()});
            }
            CellKeyMap<int> one_by_one;
            for (const auto& [k, v] : list)
                if (!(k == ERASED_CELL_KEY)) one_by_one[k] = v;
            CellKeyMap<int> whole;
            whole[{1000, 1000}] = 5;  // what the map held before is replaced
            whole.assign_entries(std::move(list));
            ASSERT_EQ(whole.size(), one_by_one.size()) << "seed " << seed << ", " << n;
            ASSERT_EQ(keys_in_order(whole), keys_in_order(one_by_one)) << "seed " << seed << ", " << n;
            for (const auto& [k, v] : one_by_one) {
                auto it = whole.find(k);
                ASSERT_NE(it, whole.end());
                EXPECT_EQ(it->second, v);
            }
            EXPECT_FALSE(whole.contains({1000, 1000}));
            whole[{1000, 1000}] = 6;  // and it grows on as any map does
            EXPECT_EQ(whole.size(), one_by_one.size() + 1);
            EXPECT_EQ(keys_in_order(whole).back(), (CellKey{1000, 1000}));
        }
    }
}

TEST(CellKeyMap, EntryRangesCopiesAndEquality) {
    CellKeyMap<int> m;
    for (uint32_t r = 0; r < 40; ++r) m[{r, 0}] = (int)r;
    m.erase({10, 0});
    // Two halves of the dense vector, taken apart, cover every live entry once.
    size_t seen = 0, half = m.entry_count() / 2;
    for (size_t i = 0; i < m.entry_count(); ++i) {
        const auto& e = m.entry_at(i);
        if (CellKeyMap<int>::entry_erased(e)) {
            EXPECT_EQ(i, 10u);
            continue;
        }
        EXPECT_EQ(e.second, (int)e.first.row) << (i < half ? "first half" : "second half");
        ++seen;
    }
    EXPECT_EQ(seen, m.size());
    CellKeyMap<int> copy = m;
    EXPECT_EQ(copy.entry_count(), copy.size());  // a copy holds no erased entries
    EXPECT_EQ(keys_in_order(copy), keys_in_order(m));
    EXPECT_TRUE(copy == m);
    CellKeyMap<int> reversed;
    for (uint32_t r = 40; r-- > 0;)
        if (r != 10) reversed[{r, 0}] = (int)r;
    EXPECT_TRUE(reversed == m);  // equality is of contents, not order
    reversed[{3, 0}] = -1;
    EXPECT_FALSE(reversed == m);
    CellKeyMap<int> moved = std::move(copy);
    EXPECT_EQ(moved.size(), 39u);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.find({1, 0}), copy.end());
    copy[{1, 0}] = 1;  // a moved-from map is usable
    EXPECT_EQ(copy.size(), 1u);
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.begin(), m.end());
    EXPECT_FALSE(m.contains({0, 0}));
}

// ---- CellKeySet ----

std::vector<CellKey> keys_in_order(const CellKeySet& s) { return std::vector<CellKey>(s.begin(), s.end()); }

TEST(CellKeySet, IteratesInInsertionOrderAndEraseKeepsTheRest) {
    CellKeySet s{{5, 1}, {0, 0}, {9, 3}};
    EXPECT_TRUE(s.insert({2, 2}).second);
    auto [at, inserted] = s.insert({0, 0});
    EXPECT_FALSE(inserted);
    EXPECT_EQ(*at, (CellKey{0, 0}));
    EXPECT_EQ(keys_in_order(s), (std::vector<CellKey>{{5, 1}, {0, 0}, {9, 3}, {2, 2}}));
    EXPECT_EQ(s.erase({0, 0}), 1u);
    EXPECT_EQ(s.erase({0, 0}), 0u);
    s.emplace(CellKey{0, 0});  // inserted again: last
    EXPECT_EQ(keys_in_order(s), (std::vector<CellKey>{{5, 1}, {9, 3}, {2, 2}, {0, 0}}));
    EXPECT_EQ(s.count({9, 3}), 1u);
    EXPECT_FALSE(s.contains({9, 4}));
    EXPECT_EQ(s.find({9, 4}), s.end());
    EXPECT_EQ(*s.find({2, 2}), (CellKey{2, 2}));
    for (auto it = s.begin(); it != s.end();) it = it->row % 2 ? s.erase(it) : std::next(it);
    EXPECT_EQ(keys_in_order(s), (std::vector<CellKey>{{2, 2}, {0, 0}}));
    // Made from a list with repeats: each key once, where it first comes.
    std::vector<CellKey> list{{3, 3}, {1, 1}, {3, 3}, {2, 0}, {1, 1}};
    CellKeySet from(list.begin(), list.end());
    EXPECT_EQ(keys_in_order(from), (std::vector<CellKey>{{3, 3}, {1, 1}, {2, 0}}));
    CellKeySet other{{2, 0}, {3, 3}, {1, 1}};
    EXPECT_TRUE(from == other);  // equality is of contents, not order
    other.insert({4, 4});
    EXPECT_FALSE(from == other);
    CellKeySet copy = other, moved = std::move(other);
    EXPECT_TRUE(copy == moved);
    EXPECT_TRUE(other.empty());
    other.insert({1, 1});  // a moved-from set is usable
    EXPECT_EQ(other.size(), 1u);
    copy.clear();
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.begin(), copy.end());
}

// Random inserts and erases, checked against std::set for contents and against a list for
// the order.
TEST(CellKeySet, RandomOperationsMatchAReference) {
    for (uint32_t seed : {4u, 5u}) {
        std::mt19937 rng(seed);
        CellKeySet s;
        std::set<std::pair<uint32_t, uint32_t>> ref;
        std::vector<CellKey> order;
        for (int step = 0; step < 20000; ++step) {
            CellKey k{rng() % 48, rng() % 48};
            int op = (int)(rng() % 10);
            if (op < 5) {
                bool fresh = ref.insert({k.row, k.col}).second;
                EXPECT_EQ(s.insert(k).second, fresh);
                if (fresh) order.push_back(k);
            } else if (op < 8) {
                EXPECT_EQ(s.erase(k), ref.erase({k.row, k.col}));
                std::erase(order, k);
            } else {
                ASSERT_EQ(s.contains(k), ref.count({k.row, k.col}) == 1);
            }
            if (step % 997 == 0) ASSERT_EQ(keys_in_order(s), order) << "seed " << seed << ", step " << step;
        }
        ASSERT_EQ(s.size(), ref.size());
        ASSERT_EQ(keys_in_order(s), order);
    }
}

}  // namespace
