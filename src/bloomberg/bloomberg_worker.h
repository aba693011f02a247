// bloomberg_worker.h: a workbook's market-data client and its worker thread.
#pragma once
#include <memory>

#include "bloomberg/bloomberg_client.h"
#include "platform/repaint_request.h"

// The client the workbook holds; the worker asks for a repaint when results arrive.
std::shared_ptr<BloombergClient> start_bbg_worker(RepaintHandle repaint);
