// bloomberg.h: market data from a local terminal, as the rest of the program reaches it.
//
// Files of this subsystem:
//   bloomberg_client     requests, results, the cache, the client and its worker
//   bloomberg_functions  BDP, BDH and BQL in formulas
//   (formula/functions/bloomberg_check: the formulas read as text and their problems)
//   bloomberg_blocking   calls that wait for an answer (macros, the command line)
//   bloomberg_cli        the --check-bbg and --flds modes
//   bloomberg_session    the worker thread and its desktop-API session
//   bloomberg_library    finding and binding the desktop library (bloomberg_api: its entry points)
//   bloomberg_batch      one batch: reference data first, then each other request
//   bloomberg_reference  BDP pairs in blocks of reference-data requests
//   bloomberg_requests   services, request elements, sending, the reply loop
//   bloomberg_replies    history, query and field-search replies
//
// Index:
//   bbg_ensure_client, bbg_take_answers   the per-workbook frame's two steps
//   bbg_recalc_market_data_sheets        what answers recalculate
#pragma once
#include "bloomberg/bloomberg_client.h"
#include "platform/repaint_request.h"

struct Workbook;

// Starts the workbook's client and worker on first use; the worker asks `repaint` for
// a frame after every batch.
void bbg_ensure_client(Workbook& wb, const RepaintHandle& repaint);

// The active sheet and every sheet with a BDP, BDH or BQL formula recalculated in full,
// then the sheets reading them, so that market-data formulas on any sheet read the cache.
void bbg_recalc_market_data_sheets(Workbook& wb);

// Takes the changed flag; when answers arrived since the last call, recalculates as
// bbg_recalc_market_data_sheets does. True when it recalculated.
bool bbg_take_answers(Workbook& wb);
