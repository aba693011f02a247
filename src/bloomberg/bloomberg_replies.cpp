// bloomberg_replies.cpp: history, query and field-search replies.
//
// Index:
//   history
//   query
//   field search
//   bbg_read_reply_message, bbg_finish_reply
#include "bloomberg/bloomberg_replies.h"

#include <algorithm>

#include "bloomberg/bloomberg_requests.h"

// The kind set here picks both the reader and the finisher, so an accumulator must stay with one
// reply from its first message to its end.
ReplyAccumulator history_accumulator(const std::string& field) {
    ReplyAccumulator acc;
    acc.kind = ReplyKind::History;
    acc.field = field;
    return acc;
}

ReplyAccumulator query_accumulator() {
    ReplyAccumulator acc;
    acc.kind = ReplyKind::Query;
    return acc;
}

ReplyAccumulator field_search_accumulator() {
    ReplyAccumulator acc;
    acc.kind = ReplyKind::FieldSearch;
    return acc;
}

// Only the text is set; is_number keeps its default, which marks the scalar as text.
static BloombergScalar text_scalar(std::string text) {
    BloombergScalar s;
    s.text = std::move(text);
    return s;
}

// ---------------------------------------------------------------------------
// history
//
// securityData (one element, or an array whose first entry counts)
//   fieldData: rows of "date" and the requested field

static void read_history(const BloombergSession& s, ReplyAccumulator& acc, const BbgElement* top) {
    const BbgElement* security = bbg_element_child(s, top, "securityData");
    if (!security) return;
    const BbgElement* rows = bbg_element_child(s, security, "fieldData");
    // The direct lookup found no fieldData, so securityData is tried as an array. If entry 0 is
    // absent too, the null passes through and the message adds nothing.
    if (!rows) rows = bbg_element_child(s, bbg_element_entry(s, security, 0), "fieldData");
    if (!rows) return;
    // A name with a NUL inside would be cut by c_str() and could match another field, so its
    // values stay empty while the dates are still kept.
    bool field_usable = acc.field.find('\0') == std::string::npos;
    size_t n = bbg_element_count(s, rows);
    for (size_t j = 0; j < n; j++) {
        const BbgElement* row = bbg_element_entry(s, rows, j);
        if (!row) continue;
        // Each row pushes exactly two scalars, date then value, even when one is missing.
        // finish_history divides by 2 and relies on this; skipping a missing value would shift all
        // later pairs.
        acc.values.push_back(text_scalar(bbg_member_text(s, row, "date")));
        const BbgElement* value = field_usable ? bbg_element_child(s, row, acc.field.c_str()) : nullptr;
        acc.values.push_back(value ? bbg_element_scalar(s, value, 0) : BloombergScalar{});
    }
}

static BloombergResult finish_history(ReplyAccumulator& acc) {
    BloombergResult r;
    // No rows in any message, which includes a wait that ended before the first one arrived,
    // becomes an Error instead of an empty table.
    if (acc.values.empty()) {
        r.kind = BloombergResultKind::Error;
        r.message = "no data";
        return r;
    }
    r.kind = BloombergResultKind::Table;
    // Six scalars, for instance, are three rows of date and value.
    r.rows = (uint32_t)(acc.values.size() / 2);
    r.cols = 2;
    r.values = std::move(acc.values);
    return r;
}

// ---------------------------------------------------------------------------
// query
//
// results: column entries of "name" and "values" (or "valuesColumn" / "values").
// Each message adds a header row of names and its rows, short columns padded below.

static void read_query(const BloombergSession& s, ReplyAccumulator& acc, const BbgElement* top) {
    const BbgElement* results = bbg_element_child(s, top, "results");
    size_t n = bbg_element_count(s, results);
    if (!results || n == 0) return;
    // One message is gathered by column first, because the table is stored row by row and the
    // number of rows is known only once the longest column is.
    std::vector<std::string> names;
    std::vector<std::vector<BloombergScalar>> columns;
    for (size_t k = 0; k < n; k++) {
        const BbgElement* entry = bbg_element_entry(s, results, k);
        if (!entry) continue;
        std::optional<std::string> name = bbg_element_text(s, bbg_element_child(s, entry, "name"), 0);
        // k is the entry's position in the reply, counting skipped entries, so a nameless third
        // entry is called "col2".
        names.push_back(name ? *name : "col" + std::to_string(k));
        const BbgElement* cells = bbg_element_child(s, entry, "values");
        if (!cells) cells = bbg_element_child(s, bbg_element_child(s, entry, "valuesColumn"), "values");
        std::vector<BloombergScalar> column;
        size_t count = bbg_element_count(s, cells);
        // A column without cells is still pushed, empty, which keeps names and columns at the same
        // length and order.
        for (size_t l = 0; cells && l < count; l++) column.push_back(bbg_element_scalar(s, cells, l));
        columns.push_back(std::move(column));
    }
    size_t longest = 0;
    for (const auto& c : columns) longest = std::max(longest, c.size());
    // A message with names but no cells adds nothing, not even its header row, and leaves earlier
    // blocks alone.
    if (columns.empty() || longest == 0) return;
    // A message of another width would slide values into the wrong columns: the
    // latest block alone is kept then.
    if (acc.cols != 0 && acc.cols != columns.size()) acc.values.clear();
    acc.cols = (uint32_t)columns.size();
    for (std::string& name : names) acc.values.push_back(text_scalar(std::move(name)));
    // Columns of 3 and 1 cells add the header and 3 rows, 8 scalars in all, with the last two
    // cells of the second column empty.
    for (size_t r = 0; r < longest; r++)
        for (const auto& c : columns) acc.values.push_back(r < c.size() ? c[r] : BloombergScalar{});
}

static BloombergResult finish_query(ReplyAccumulator& acc) {
    BloombergResult r;
    if (acc.values.empty() || acc.cols == 0) {
        r.kind = BloombergResultKind::Error;
        r.message = "BQL: empty or unparsed response (experimental)";
        return r;
    }
    r.kind = BloombergResultKind::Table;
    r.cols = acc.cols;
    // Divides without remainder, since read_query appends whole rows of cols cells and drops
    // blocks of another width.
    r.rows = (uint32_t)(acc.values.size() / acc.cols);
    r.values = std::move(acc.values);
    return r;
}

// ---------------------------------------------------------------------------
// field search
//
// fieldData: entries whose fieldInfo holds "mnemonic", "description", "datatype".

static void read_field_search(const BloombergSession& s, ReplyAccumulator& acc, const BbgElement* top) {
    // The limit covers the whole reply, not one message, so later messages are passed over once it
    // is reached.
    if (acc.entries.size() >= BBG_FIELD_SEARCH_LIMIT) return;
    const BbgElement* data = bbg_element_child(s, top, "fieldData");
    if (!data) return;
    size_t n = bbg_element_count(s, data);
    // Entries skipped below do not count towards the limit; only stored ones do.
    for (size_t j = 0; j < n && acc.entries.size() < BBG_FIELD_SEARCH_LIMIT; j++) {
        const BbgElement* info = bbg_element_child(s, bbg_element_entry(s, data, j), "fieldInfo");
        if (!info) continue;
        std::string mnemonic = bbg_member_text(s, info, "mnemonic");
        // Without a mnemonic there is nothing to name the field by, so the hit is dropped; a
        // missing description or datatype just stays empty.
        if (mnemonic.empty()) continue;
        acc.entries.push_back(
            BloombergFieldInfo{std::move(mnemonic), bbg_member_text(s, info, "description"), bbg_member_text(s, info, "datatype")});
    }
}

// ---------------------------------------------------------------------------
// bbg_read_reply_message, bbg_finish_reply

void bbg_read_reply_message(const BloombergSession& s, ReplyAccumulator& acc, const BbgElement* top) {
    switch (acc.kind) {
    case ReplyKind::History: read_history(s, acc, top); break;
    case ReplyKind::Query: read_query(s, acc, top); break;
    case ReplyKind::FieldSearch: read_field_search(s, acc, top); break;
    }
}

// Moves the collected data out of the accumulator, so call it once, after the last message.
BloombergResult bbg_finish_reply(ReplyAccumulator& acc) {
    switch (acc.kind) {
    case ReplyKind::History: return finish_history(acc);
    case ReplyKind::Query: return finish_query(acc);
    // Finding no field is a valid answer: the result is Fields with an empty list, never an Error.
    case ReplyKind::FieldSearch: break;
    }
    BloombergResult r;
    r.kind = BloombergResultKind::Fields;
    r.fields = std::move(acc.entries);
    return r;
}
