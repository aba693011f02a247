// bloomberg_lua.h: the Lua macros' market-data providers, each forwarding to one
// blocking call over one client; the headless --run hands them to its script.
#pragma once
#include <memory>

#include "bloomberg/bloomberg_client.h"
#include "macros/lua_macro.h"

struct Workbook;

// The three providers; each keeps the client, and so its worker, alive.
LuaProviders bbg_lua_providers(std::shared_ptr<BloombergClient> client);
// Over the workbook's client; none without one.
LuaProviders bbg_workbook_lua_providers(Workbook& wb);
// Makes macro runs on open workbooks use bbg_workbook_lua_providers (called at start-up:
// the macros sit below the market-data library and cannot reach it themselves).
void register_bloomberg_lua_providers();
