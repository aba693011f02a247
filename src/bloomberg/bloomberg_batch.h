// bloomberg_batch.h: answering one batch of requests on an open session.
#pragma once
#include <vector>

#include "bloomberg/bloomberg_client.h"

struct BloombergSession;

// Every Bdp of the batch first, through reference data, stored under one lock hold;
// then each other request alone, in batch order, each stored as soon as it is answered.
void bbg_execute_batch(BloombergSession& session, const std::vector<BloombergRequest>& batch,
                       BloombergCache& cache);

// One Bdh, Bql or Flds request from service to finished reply.
BloombergResult bbg_run_request(BloombergSession& session, const BloombergRequest& request);
