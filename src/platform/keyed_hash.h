// keyed_hash.h: SipHash-1-3 with a random key, for hash maps whose keys come from
// outside (formula texts, replies), so colliding keys cannot be chosen in advance.
//
// Index:
//   HashKey, random_hash_key
//   KeyedHash: begin, add, finish
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

struct HashKey {
    uint64_t k0 = 0, k1 = 0;
};

// Drawn from the system's random source.
HashKey random_hash_key();

// Incremental: feed bytes in any pieces, then finish.
struct KeyedHash {
    uint64_t v0, v1, v2, v3;
    uint64_t tail = 0;    // bytes not yet mixed, little-endian
    uint64_t length = 0;  // bytes fed so far
};

KeyedHash keyed_hash_begin(HashKey key);
void keyed_hash_add(KeyedHash& h, const void* bytes, size_t n);
uint64_t keyed_hash_finish(KeyedHash h);

// A length-prefixed text, so that ("ab", "c") and ("a", "bc") differ.
inline void keyed_hash_add_text(KeyedHash& h, std::string_view text) {
    uint64_t n = text.size();
    keyed_hash_add(h, &n, sizeof n);
    keyed_hash_add(h, text.data(), text.size());
}
