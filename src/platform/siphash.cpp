/*
 * Computes a keyed 64-bit hash: the key seeds four state words, each full eight-byte word of input
 * gets one round, and finishing adds the remainder and three more rounds. The tail and length
 * carry over between calls, so how the input is split doesn't change the result.
 */
#include "platform/siphash.h"

#include <sys/random.h>

#include <cstring>
#include <random>

HashKey random_hash_key() {
    HashKey key;
    uint64_t words[2];
    if (getrandom(words, sizeof words, 0) == (ssize_t)sizeof words) {
        key.k0 = words[0];
        key.k1 = words[1];
        return key;
    }
    std::random_device device;
    // random_device gives 32 bits a draw, so each half of the key takes two.
    key.k0 = ((uint64_t)device() << 32) ^ device();
    key.k1 = ((uint64_t)device() << 32) ^ device();
    return key;
}

static inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

static inline void sip_round(SipHash& h) {
    h.v0 += h.v1;
    h.v1 = rotl(h.v1, 13);
    h.v1 ^= h.v0;
    h.v0 = rotl(h.v0, 32);
    h.v2 += h.v3;
    h.v3 = rotl(h.v3, 16);
    h.v3 ^= h.v2;
    h.v0 += h.v3;
    h.v3 = rotl(h.v3, 21);
    h.v3 ^= h.v0;
    h.v2 += h.v1;
    h.v1 = rotl(h.v1, 17);
    h.v1 ^= h.v2;
    h.v2 = rotl(h.v2, 32);
}

static inline void sip_word(SipHash& h, uint64_t m) {
    h.v3 ^= m;
    sip_round(h);
    h.v0 ^= m;
}

SipHash siphash_begin(HashKey key) {
    SipHash h;
    h.v0 = key.k0 ^ 0x736f6d6570736575ull;
    h.v1 = key.k1 ^ 0x646f72616e646f6dull;
    h.v2 = key.k0 ^ 0x6c7967656e657261ull;
    h.v3 = key.k1 ^ 0x7465646279746573ull;
    return h;
}

void siphash_add(SipHash& h, const void* bytes, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; i++) {
        // The tenth byte arrives with length 9, so it is shifted by 8 into the word's second
        // place.
        h.tail |= (uint64_t)p[i] << (8 * (h.length % 8));
        h.length++;
        if (h.length % 8 == 0) {
            sip_word(h, h.tail);
            h.tail = 0;
        }
    }
}

uint64_t siphash_finish(SipHash h) {
    // At most seven tail bytes remain, leaving the top byte free for the length modulo 256.
    sip_word(h, h.tail | (h.length << 56));
    h.v2 ^= 0xff;
    sip_round(h);
    sip_round(h);
    sip_round(h);
    return h.v0 ^ h.v1 ^ h.v2 ^ h.v3;
}
