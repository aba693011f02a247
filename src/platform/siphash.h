// siphash.h: SipHash-1-3 with a random key, for hash maps whose keys come from
// outside (formula texts, replies), so colliding keys cannot be chosen in advance.
//
// Index:
//   HashKey, random_hash_key
//   SipHash: begin, add, finish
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
struct SipHash {
    uint64_t v0, v1, v2, v3;
    uint64_t tail = 0;    // bytes not yet mixed, little-endian
    uint64_t length = 0;  // bytes fed so far
};

SipHash siphash_begin(HashKey key);
void siphash_add(SipHash& h, const void* bytes, size_t n);
uint64_t siphash_finish(SipHash h);

// A length-prefixed text, so that ("ab", "c") and ("a", "bc") differ.
inline void siphash_add_text(SipHash& h, std::string_view text) {
    uint64_t n = text.size();
    siphash_add(h, &n, sizeof n);
    siphash_add(h, text.data(), text.size());
}
