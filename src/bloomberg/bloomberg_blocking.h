// bloomberg_blocking.h: calls that wait for the worker's answer, for macros and the
// command line. Each polls the cache on the caller's thread until an answer is there or
// its deadline, counted once from the start of the call, has passed.
//
// Index:
//   FieldSearchHit, bbg_field_search
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bloomberg/bloomberg_client.h"

constexpr uint64_t BBG_FIELD_SEARCH_DEADLINE_NS = 8'000'000'000ull;
constexpr uint64_t BBG_FIELD_SEARCH_PAUSE_NS = 20'000'000ull;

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
