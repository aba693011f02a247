#include "bloomberg/bloomberg_batch.h"

#include "bloomberg/bloomberg_session.h"

void bbg_execute_batch(BloombergSession& session, const std::vector<BloombergRequest>& batch,
                       BloombergCache& cache) {
    bbg_store_batch_error(cache, batch, "batches are not executed yet");
}
