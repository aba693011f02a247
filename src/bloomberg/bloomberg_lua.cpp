// bloomberg_lua.cpp: the Lua macros' providers over the blocking calls.
#include "bloomberg/bloomberg_lua.h"

#include "bloomberg/bloomberg_blocking.h"
#include "macros/lua_macro_run.h"
#include "model/workbook.h"

// The lambdas dereference the client unchecked, so it must not be null here.
LuaProviders bbg_lua_providers(std::shared_ptr<BloombergClient> client) {
    LuaProviders p;
    p.field_search = [client](const std::string& query, const std::optional<std::string>& security) {
        FieldSearchOutcome found = bbg_field_search(*client, query, security);
        LuaFieldSearchAnswer answer;
        // The error travels beside the hits, not instead of them, so the caller can look at both.
        answer.error = std::move(found.error);
        for (FieldSearchHit& hit : found.hits)
            answer.hits.push_back(LuaFieldHit{std::move(hit.mnemonic), std::move(hit.description),
                                              std::move(hit.datatype), std::move(hit.value)});
        return answer;
    };
    p.history = [client](const std::string& security, const std::string& field, const std::string& start,
                         const std::string& end, const std::string& periodicity) {
        HistoryOutcome found = bbg_bdh_blocking(*client, security, field, start, end, periodicity);
        LuaHistoryAnswer answer;
        answer.error = std::move(found.error);
        for (HistoryRow& row : found.rows) answer.rows.push_back(LuaHistoryRow{std::move(row.date), row.value});
        return answer;
    };
    p.bql = [client](const std::string& expression) {
        QueryOutcome found = bbg_bql_blocking(*client, expression);
        LuaBqlAnswer answer;
        answer.error = std::move(found.error);
        // The cells cross over as one flat list in the table's own order, so rows and cols must go
        // with them for a reader to cut it into lines.
        answer.rows = found.table.rows;
        answer.cols = found.table.cols;
        for (BloombergScalar& v : found.table.values)
            answer.values.push_back(LuaBqlValue{v.is_number, v.number, std::move(v.text)});
        return answer;
    };
    return p;
}

LuaProviders bbg_workbook_lua_providers(Workbook& wb) {
    // Leaves before lambdas could be built over a null client, which they would dereference at
    // their first call.
    if (!wb.bloomberg_client) return {};
    return bbg_lua_providers(wb.bloomberg_client);
}

// Registers the function itself and not a finished set of providers, so the client is taken from
// the workbook at the time the source is called, not at start-up.
void register_bloomberg_lua_providers() { set_workbook_lua_provider_source(bbg_workbook_lua_providers); }
