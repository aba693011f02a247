// arrow_inflate.h: one compressed body buffer (LZ4 frame or zstd) inflated
// into a buffer of its declared size.
#pragma once
#include <cstddef>
#include <cstdint>

// True only when the input is whole and inflates to exactly `size` bytes.
bool arrow_inflate(int8_t codec, const uint8_t* in, size_t in_size, uint8_t* out, size_t size);
