// bloomberg_lua.h: the Lua macros' market-data providers, each forwarding to one
// blocking call over one client; the headless --run hands them to its script.
#pragma once
#include <memory>

#include "bloomberg/bloomberg_client.h"
#include "macros/lua_macro.h"

// The three providers; each keeps the client, and so its worker, alive.
LuaProviders bbg_lua_providers(std::shared_ptr<BloombergClient> client);
