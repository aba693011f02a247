// bloomberg_replies.h: turning the messages of a history, query or field-search reply
// into its result. The readers never fail; only finishing can make an Error.
//
// Index:
//   ReplyAccumulator and its constructors
//   bbg_read_reply_message   one message into the accumulator
//   bbg_finish_reply         the result after the final event
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bloomberg/bloomberg_client.h"

struct BloombergSession;
struct BbgElement;

constexpr size_t BBG_FIELD_SEARCH_LIMIT = 500;

enum class ReplyKind : uint8_t { History, Query, FieldSearch };

struct ReplyAccumulator {
    ReplyKind kind = ReplyKind::History;
    std::string field;                        // History: the requested field
    std::vector<BloombergScalar> values;      // History: (date, value) pairs; Query: row by row
    uint32_t cols = 0;                        // Query
    std::vector<BloombergFieldInfo> entries;  // FieldSearch
};

ReplyAccumulator history_accumulator(const std::string& field);
ReplyAccumulator query_accumulator();
ReplyAccumulator field_search_accumulator();

void bbg_read_reply_message(const BloombergSession& s, ReplyAccumulator& acc, const BbgElement* top);
BloombergResult bbg_finish_reply(ReplyAccumulator& acc);
