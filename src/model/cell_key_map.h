// cell_key_map.h: a flat map from CellKey to a value, and a flat set of CellKeys, kept in
// insertion order.
//
// Index:
//   CellKeyMap          entries in one dense vector in insertion order; an open-addressing
//                       index of entry numbers over cell_key_hash finds them
//   iteration           begin/end skip erased entries; entry_count and entry_at let workers
//                       take ranges of the dense vector
//   find, insert        find, count, contains, operator[], try_emplace, emplace, insert,
//                       insert_or_assign
//   erase               by key or iterator; the others keep their order and their places
//   assign_entries      a whole list taken as the map's, its index built once
//   capacity            reserve, clear, shrink_to_fit, swap
//   CellKeySet          the same entries without a value: iterates CellKeys
//
// Erasing marks the entry (its key becomes ERASED_CELL_KEY, its value is reset) and takes it
// out of the index, so iterators and references to other entries stay valid and erasing
// while iterating is safe. Inserting may move every entry (the vector grows, or the erased
// entries are squeezed out when they are as many as the live ones): keep no reference across
// an insert.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/cell_key.h"

// No cell has this key; the key of an erased entry.
inline constexpr CellKey ERASED_CELL_KEY{UINT32_MAX, UINT32_MAX};

template <class V>
class CellKeyMap {
public:
    using key_type = CellKey;
    using mapped_type = V;
    using value_type = std::pair<CellKey, V>;
    using size_type = size_t;

    template <bool Const>
    class basic_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CellKeyMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        basic_iterator() = default;
        basic_iterator(pointer at, pointer end) : at_(at), end_(end) { skip(); }
        // An iterator converts to its const form.
        template <bool C = Const, std::enable_if_t<C, int> = 0>
        basic_iterator(const basic_iterator<false>& o) : at_(o.at_), end_(o.end_) {}

        reference operator*() const { return *at_; }
        pointer operator->() const { return at_; }
        basic_iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) { return a.at_ == b.at_; }

    private:
        friend class CellKeyMap;
        template <bool>
        friend class basic_iterator;
        basic_iterator(pointer at, pointer end, int) : at_(at), end_(end) {}  // no skipping
        void skip() {
            while (at_ != end_ && at_->first == ERASED_CELL_KEY) ++at_;
        }
        pointer at_ = nullptr, end_ = nullptr;
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    CellKeyMap() = default;
    CellKeyMap(std::initializer_list<value_type> items) {
        reserve(items.size());
        for (const value_type& item : items) insert(item);
    }
    CellKeyMap(const CellKeyMap& o) { copy_from(o); }
    CellKeyMap(CellKeyMap&& o) noexcept { take_from(o); }
    CellKeyMap& operator=(const CellKeyMap& o) {
        if (this != &o) copy_from(o);
        return *this;
    }
    CellKeyMap& operator=(CellKeyMap&& o) noexcept {
        if (this != &o) take_from(o);
        return *this;
    }

    // ---- iteration ----

    iterator begin() { return iterator(entries_.data(), entries_.data() + entries_.size()); }
    iterator end() { return iterator(entries_.data() + entries_.size(), entries_.data() + entries_.size(), 0); }
    const_iterator begin() const { return const_iterator(entries_.data(), entries_.data() + entries_.size()); }
    const_iterator end() const {
        return const_iterator(entries_.data() + entries_.size(), entries_.data() + entries_.size(), 0);
    }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }

    // The dense vector, erased entries included (their key is ERASED_CELL_KEY): entry
    // numbers [first, end) are a range a worker can take on its own.
    size_t entry_count() const { return entries_.size(); }
    const value_type& entry_at(size_t i) const { return entries_[i]; }
    static bool entry_erased(const value_type& e) { return e.first == ERASED_CELL_KEY; }

    // ---- find, insert ----

    iterator find(CellKey k) {
        uint32_t at = locate(k);
        return at == NONE ? end() : at_entry(at);
    }
    const_iterator find(CellKey k) const {
        uint32_t at = locate(k);
        if (at == NONE) return end();
        const value_type* p = entries_.data() + at;
        return const_iterator(p, entries_.data() + entries_.size(), 0);
    }
    size_t count(CellKey k) const { return locate(k) == NONE ? 0 : 1; }
    bool contains(CellKey k) const { return locate(k) != NONE; }

    V& at(CellKey k) {
        uint32_t i = locate(k);
        if (i == NONE) std::abort();
        return entries_[i].second;
    }
    const V& at(CellKey k) const {
        uint32_t i = locate(k);
        if (i == NONE) std::abort();
        return entries_[i].second;
    }

    V& operator[](CellKey k) { return try_emplace(k).first->second; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(CellKey k, Args&&... args) {
        uint64_t h = cell_key_hash(k);
        uint32_t found = locate_hashed(k, h);
        if (found != NONE) return {at_entry(found), false};
        make_space_for_one();
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(k),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        place((uint32_t)(entries_.size() - 1), h);
        ++live_;
        return {at_entry((uint32_t)(entries_.size() - 1)), true};
    }
    template <class M>
    std::pair<iterator, bool> emplace(CellKey k, M&& value) {
        return try_emplace(k, std::forward<M>(value));
    }
    std::pair<iterator, bool> insert(const value_type& item) { return try_emplace(item.first, item.second); }
    std::pair<iterator, bool> insert(value_type&& item) { return try_emplace(item.first, std::move(item.second)); }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) try_emplace(first->first, first->second);
    }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(CellKey k, M&& value) {
        auto r = try_emplace(k, std::forward<M>(value));
        if (!r.second) r.first->second = std::forward<M>(value);
        return r;
    }

    // ---- erase ----

    size_t erase(CellKey k) {
        uint32_t at = locate(k);
        if (at == NONE) return 0;
        erase_entry(at);
        return 1;
    }
    iterator erase(const_iterator it) {
        uint32_t at = (uint32_t)(it.at_ - entries_.data());
        erase_entry(at);
        return iterator(entries_.data() + at + 1, entries_.data() + entries_.size());
    }
    iterator erase(iterator it) { return erase(const_iterator(it)); }

    // ---- assign_entries ----

    // Takes `entries` as the whole map, in their order: what inserting them one by one with
    // operator[] and assigning each value would leave (a key met again gives its first entry
    // the later value), without growing the index entry by entry. Erased keys are dropped.
    void assign_entries(std::vector<value_type>&& entries) {
        entries_ = std::move(entries);
        live_ = 0;
        rebuild_index_empty(index_capacity_for(entries_.size()));
        size_t to = 0;
        for (size_t from = 0; from < entries_.size(); ++from) {
            const CellKey k = entries_[from].first;
            if (k == ERASED_CELL_KEY) continue;
            const uint64_t h = cell_key_hash(k);
            if (uint32_t found = locate_hashed(k, h); found != NONE) {
                entries_[found].second = std::move(entries_[from].second);
                continue;
            }
            if (to != from) entries_[to] = std::move(entries_[from]);
            place((uint32_t)to, h);
            ++to;
        }
        entries_.erase(entries_.begin() + (std::ptrdiff_t)to, entries_.end());
        live_ = to;
    }

    // ---- capacity ----

    void reserve(size_t n) {
        if (n > entries_.capacity()) entries_.reserve(n);
        if (index_capacity_for(n) > index_size_) rebuild_index(index_capacity_for(n));
    }
    // The entries kept in memory, erased ones and spare capacity included.
    size_t capacity() const { return entries_.capacity(); }
    void clear() {
        entries_.clear();
        if (index_) std::memset(index_.get(), 0, sizeof(Slot) * index_size_);
        live_ = 0;
    }
    // Gives back what the entries no longer need.
    void shrink_to_fit() {
        squeeze();
        entries_.shrink_to_fit();
        rebuild_index(index_capacity_for(live_));
    }

    void swap(CellKeyMap& o) noexcept {
        entries_.swap(o.entries_);
        index_.swap(o.index_);
        std::swap(index_size_, o.index_size_);
        std::swap(shift_, o.shift_);
        std::swap(live_, o.live_);
    }
    friend void swap(CellKeyMap& a, CellKeyMap& b) noexcept { a.swap(b); }

    // Equal when both hold the same keys with equal values, whatever their order.
    friend bool operator==(const CellKeyMap& a, const CellKeyMap& b) {
        if (a.size() != b.size()) return false;
        for (const value_type& e : a) {
            auto f = b.find(e.first);
            if (f == b.end() || !(f->second == e.second)) return false;
        }
        return true;
    }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    // An index slot: its entry's number plus one (0: empty) and the low half of the key's hash
    struct Slot {
        uint32_t entry_plus_one;
        uint32_t tag;
    };

    // At most seven eighths full.
    static size_t index_capacity_for(size_t n) {
        size_t cap = 16;
        while (cap - cap / 8 <= n) cap *= 2;
        return cap;
    }
    uint32_t home(uint64_t h) const { return (uint32_t)(h >> shift_); }

    uint32_t locate(CellKey k) const { return live_ == 0 ? NONE : locate_hashed(k, cell_key_hash(k)); }
    uint32_t locate_hashed(CellKey k, uint64_t h) const {
        if (!index_) return NONE;
        const uint32_t mask = (uint32_t)index_size_ - 1, tag = (uint32_t)h;
        for (uint32_t s = home(h);; s = (s + 1) & mask) {
            const Slot& slot = index_[s];
            if (slot.entry_plus_one == 0) return NONE;
            if (slot.tag == tag && entries_[slot.entry_plus_one - 1].first == k) return slot.entry_plus_one - 1;
        }
    }
    void place(uint32_t entry, uint64_t h) {
        const uint32_t mask = (uint32_t)index_size_ - 1;
        uint32_t s = home(h);
        while (index_[s].entry_plus_one != 0) s = (s + 1) & mask;
        index_[s] = Slot{entry + 1, (uint32_t)h};
    }

    iterator at_entry(uint32_t at) {
        return iterator(entries_.data() + at, entries_.data() + entries_.size(), 0);
    }

    // Capacity in the index for one more entry, squeezing out erased entries when they are as
    // many as the live ones.
    void make_space_for_one() {
        size_t erased = entries_.size() - live_;
        if (erased > 16 && erased >= live_) {
            squeeze();
            rebuild_index(index_capacity_for(live_ + 1) > index_size_ ? index_capacity_for(live_ + 1) : index_size_);
            return;
        }
        if (index_capacity_for(entries_.size() + 1) > index_size_) rebuild_index(index_capacity_for(entries_.size() + 1));
    }

    // The live entries moved down over the erased ones, in their order.
    void squeeze() {
        if (live_ == entries_.size()) return;
        size_t to = 0;
        for (size_t from = 0; from < entries_.size(); ++from) {
            if (entries_[from].first == ERASED_CELL_KEY) continue;
            if (to != from) entries_[to] = std::move(entries_[from]);
            ++to;
        }
        entries_.erase(entries_.begin() + (std::ptrdiff_t)to, entries_.end());
    }

    void rebuild_index_empty(size_t capacity) {
        index_.reset(new Slot[capacity]);
        std::memset(index_.get(), 0, sizeof(Slot) * capacity);
        index_size_ = capacity;
        uint32_t bits = 0;
        while (((size_t)1 << bits) < capacity) ++bits;
        shift_ = 64 - bits;
    }
    void rebuild_index(size_t capacity) {
        rebuild_index_empty(capacity);
        for (size_t i = 0; i < entries_.size(); ++i)
            if (!(entries_[i].first == ERASED_CELL_KEY)) place((uint32_t)i, cell_key_hash(entries_[i].first));
    }

    // Backward-shift deletion: the slots after it that would have found their home at or
    // before the freed slot move into it, so no probe ever stops early.
    void erase_entry(uint32_t at) {
        const uint32_t mask = (uint32_t)index_size_ - 1;
        uint64_t h = cell_key_hash(entries_[at].first);
        uint32_t s = home(h);
        while (index_[s].entry_plus_one != at + 1) s = (s + 1) & mask;
        for (uint32_t next = (s + 1) & mask;; next = (next + 1) & mask) {
            const Slot& n = index_[next];
            if (n.entry_plus_one == 0) break;
            uint32_t want = home(cell_key_hash(entries_[n.entry_plus_one - 1].first));
            // Move it back when its home is not in (s, next], cyclically.
            bool stays = s <= next ? (s < want && want <= next) : (s < want || want <= next);
            if (stays) continue;
            index_[s] = n;
            s = next;
        }
        index_[s] = Slot{0, 0};
        entries_[at].first = ERASED_CELL_KEY;
        entries_[at].second = V();
        --live_;
    }

    void copy_from(const CellKeyMap& o) {
        entries_.clear();
        entries_.reserve(o.live_);
        for (const value_type& e : o) entries_.push_back(e);
        live_ = entries_.size();
        rebuild_index(index_capacity_for(live_));
    }
    void take_from(CellKeyMap& o) {
        entries_ = std::move(o.entries_);
        index_ = std::move(o.index_);
        index_size_ = o.index_size_;
        shift_ = o.shift_;
        live_ = o.live_;
        o.entries_.clear();
        o.index_size_ = 0;
        o.shift_ = 64;
        o.live_ = 0;
    }

    std::vector<value_type> entries_;
    std::unique_ptr<Slot[]> index_;
    size_t index_size_ = 0;
    uint32_t shift_ = 64;
    size_t live_ = 0;
};

// ---------------------------------------------------------------------------
// CellKeySet

class CellKeySet {
    struct Nothing {
        friend bool operator==(Nothing, Nothing) { return true; }
    };
    using Entries = CellKeyMap<Nothing>;

public:
    using key_type = CellKey;
    using value_type = CellKey;
    using size_type = size_t;

    // Keys are read-only, as in any set.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = CellKey;
        using difference_type = std::ptrdiff_t;
        using pointer = const CellKey*;
        using reference = const CellKey&;

        const_iterator() = default;
        reference operator*() const { return at_->first; }
        pointer operator->() const { return &at_->first; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++at_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

    private:
        friend class CellKeySet;
        explicit const_iterator(Entries::const_iterator at) : at_(at) {}
        Entries::const_iterator at_;
    };
    using iterator = const_iterator;

    CellKeySet() = default;
    CellKeySet(std::initializer_list<CellKey> keys) {
        reserve(keys.size());
        for (CellKey k : keys) insert(k);
    }
    template <class It>
    CellKeySet(It first, It last) {
        insert(first, last);
    }

    const_iterator begin() const { return const_iterator(entries_.begin()); }
    const_iterator end() const { return const_iterator(entries_.end()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const_iterator find(CellKey k) const { return const_iterator(entries_.find(k)); }
    size_t count(CellKey k) const { return entries_.count(k); }
    bool contains(CellKey k) const { return entries_.contains(k); }

    std::pair<const_iterator, bool> insert(CellKey k) {
        auto [at, inserted] = entries_.try_emplace(k);
        return {const_iterator(Entries::const_iterator(at)), inserted};
    }
    std::pair<const_iterator, bool> emplace(CellKey k) { return insert(k); }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }

    size_t erase(CellKey k) { return entries_.erase(k); }
    const_iterator erase(const_iterator it) { return const_iterator(entries_.erase(it.at_)); }

    void reserve(size_t n) { entries_.reserve(n); }
    void clear() { entries_.clear(); }
    void shrink_to_fit() { entries_.shrink_to_fit(); }
    void swap(CellKeySet& o) noexcept { entries_.swap(o.entries_); }
    friend void swap(CellKeySet& a, CellKeySet& b) noexcept { a.swap(b); }

    // Equal when both hold the same keys, whatever their order.
    friend bool operator==(const CellKeySet& a, const CellKeySet& b) { return a.entries_ == b.entries_; }

private:
    Entries entries_;
};
