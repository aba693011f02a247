// Fuzz target: the Arrow IPC file reader and every value of what it accepts.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "arrow/arrow_ipc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    ArrowReadLimits limits;
    limits.max_inflated_bytes = uint64_t(64) << 20;
    std::optional<ArrowTable> t = read_arrow_ipc_file(bytes, limits);
    if (!t) return 0;
    for (const ArrowBatch& b : t->batches)
        for (int32_t a = 0; a < (int32_t)b.arrays.size(); ++a)
            for (int64_t r = 0; r < b.arrays[(size_t)a].length && r < 4096; ++r) arrow_value(b, a, r);
    return 0;
}
