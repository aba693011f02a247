// bloomberg_batch.h: answering one batch of requests on an open session.
#pragma once
#include <vector>

#include "bloomberg/bloomberg_client.h"

struct BloombergSession;

// Writes an answer for every request of the batch into the cache.
void bbg_execute_batch(BloombergSession& session, const std::vector<BloombergRequest>& batch,
                       BloombergCache& cache);
