// bloomberg_reference.h: answering every BDP pair of a batch with reference-data
// requests of at most 100 securities by 100 fields.
#pragma once
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bloomberg/bloomberg_client.h"

struct BloombergSession;

constexpr size_t BBG_REFERENCE_BLOCK = 100;

using BloombergPair = std::pair<std::string, std::string>;  // security, field

struct BloombergPairHash {
    size_t operator()(const BloombergPair& p) const;
};

using BloombergPairResults = std::unordered_map<BloombergPair, BloombergResult, BloombergPairHash>;

// One Value or Error for every distinct input pair: "invalid security", the value,
// "invalid field", "no data" in that order of precedence, or the text of a service,
// create or send failure.
BloombergPairResults bbg_reference_data(BloombergSession& s, const std::vector<BloombergPair>& pairs);
