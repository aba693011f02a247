/*
 * Chooses a decompressor by codec id and inflates one buffer straight into the caller's memory,
 * which must have room for `size` bytes. Each helper fails on a decoder error or when the output
 * is not exactly `size` bytes long. An unknown codec with a nonzero size is refused.
 */
#include "arrow/arrow_inflate.h"

#include <lz4frame.h>
#include <zstd.h>

#include "arrow/arrow_format.h"

namespace {

// One or more frames back to back; every input byte must belong to one.
bool inflate_lz4_frames(const uint8_t* in, size_t in_size, uint8_t* out, size_t size) {
    LZ4F_dctx* ctx = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION))) return false;
    size_t produced = 0, consumed = 0;
    bool ok = true;
    size_t hint = 1;
    while (ok && (consumed < in_size || hint != 0)) {
        size_t dst = size - produced, src = in_size - consumed;
        hint = LZ4F_decompress(ctx, out + produced, &dst, in + consumed, &src, nullptr);
        // The hint reaches 0 only at the end of a frame. Input cut off inside a frame leads to a
        // call that moves neither side; without this test the loop would never end.
        if (LZ4F_isError(hint) || (dst == 0 && src == 0)) ok = false;
        produced += dst;
        consumed += src;
    }
    LZ4F_freeDecompressionContext(ctx);
    return ok && produced == size && consumed == in_size;
}

bool inflate_zstd(const uint8_t* in, size_t in_size, uint8_t* out, size_t size) {
    unsigned long long stated = ZSTD_getFrameContentSize(in, in_size);
    if (stated == ZSTD_CONTENTSIZE_ERROR) return false;
    if (stated != ZSTD_CONTENTSIZE_UNKNOWN && stated > size) return false;  // would not fit anyway
    size_t n = ZSTD_decompress(out, size, in, in_size);
    return !ZSTD_isError(n) && n == size;
}

}  // namespace

bool arrow_inflate(int8_t codec, const uint8_t* in, size_t in_size, uint8_t* out, size_t size) {
    if (size == 0) return true;
    if (codec == CODEC_ZSTD) return inflate_zstd(in, in_size, out, size);
    if (codec == CODEC_LZ4_FRAME) return inflate_lz4_frames(in, in_size, out, size);
    return false;
}
