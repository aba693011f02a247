// bloomberg_blocking.h: calls that wait for the worker's answer, for macros and the
// command line. Each polls the cache on the caller's thread until an answer is there or
// its deadline, counted once from the start of the call, has passed.
//
// Index:
//   HistoryRow, bbg_bdh_blocking
//   QueryTable, bbg_bql_blocking
//   FieldSearchHit, bbg_field_search
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloomberg/bloomberg_client.h"

constexpr uint64_t BBG_HISTORY_DEADLINE_NS = 30'000'000'000ull;
constexpr uint64_t BBG_HISTORY_PAUSE_NS = 25'000'000ull;
constexpr uint64_t BBG_QUERY_DEADLINE_NS = 45'000'000'000ull;
constexpr uint64_t BBG_QUERY_PAUSE_NS = 25'000'000ull;
constexpr uint64_t BBG_FIELD_SEARCH_DEADLINE_NS = 8'000'000'000ull;
constexpr uint64_t BBG_FIELD_SEARCH_PAUSE_NS = 20'000'000ull;

// Multiplies every deadline and pause above (1 unless a test says otherwise), so that
// tests see the 30 s and 45 s time-outs in a fraction of the time.
void bbg_set_blocking_time_scale(double scale);

struct HistoryRow {
    std::string date;
    double value = 0;
};

struct HistoryOutcome {
    std::vector<HistoryRow> rows;
    std::optional<std::string> error;
};

// Row by row; the first row names the columns.
struct QueryTable {
    std::vector<BloombergScalar> values;
    uint32_t rows = 0, cols = 0;
};

struct QueryOutcome {
    QueryTable table;
    std::optional<std::string> error;
};

// The history of the trimmed security and upper-cased field between start and end
// (texts as passed). Rows whose date is not a text or value not a number are left out.
// Errors: "bdh: security, field, start and end are required", "bdh: bad periodicity
// '{}'" (both before anything is sent), "bdh: timed out waiting for history", "bdh:
// unexpected response shape", or the worker's own message.
HistoryOutcome bbg_bdh_blocking(BloombergClient& client, const std::string& security, const std::string& field,
                                const std::string& start, const std::string& end, const std::string& periodicity);

// The query's table; a single value comes back as one row of one column. Errors: "bql:
// empty expression", "bql: timed out waiting for the query", "bql: unexpected response
// shape", or the worker's own message.
QueryOutcome bbg_bql_blocking(BloombergClient& client, const std::string& expression);

struct FieldSearchHit {
    std::string mnemonic, description, datatype;
    std::optional<std::string> value;  // the live value for the security asked about
};

struct FieldSearchOutcome {
    std::vector<FieldSearchHit> hits;
    std::optional<std::string> error;
};

// Searches the field dictionary for the trimmed query; with a security, each hit's
// value is fetched within the same 8 s. Errors: "flds: empty search query", "flds: timed
// out waiting for the field search", "flds: unexpected field-search response", or the
// worker's own message.
FieldSearchOutcome bbg_field_search(BloombergClient& client, const std::string& query,
                                    const std::optional<std::string>& security);
