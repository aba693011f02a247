// bloomberg_client.h: the per-workbook handle of the market-data worker.
#pragma once

struct BloombergClient;  // request channel, guarded result cache, results-changed flag
