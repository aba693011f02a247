// Fuzz target: the AI providers' replies (HTTP status and body) as the request worker
// reads them; the first byte picks the provider and the status.
#include <cstddef>
#include <cstdint>
#include <string>

#include "assistant/ai_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const long statuses[] = {200, 200, 400, 429, 500, 529, 0, 200};
    AiHttpResponse response;
    response.status = statuses[(data[0] >> 1) & 7];
    response.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    ai_read_reply((data[0] & 1) ? AiProvider::DeepSeek : AiProvider::Claude, response);
    return 0;
}
