// pending_lua_providers.cpp: stand-in until the workbook's market-data client
// can answer blocking calls; a run gets no providers. Delete this file when
// the market-data bindings land.
#include "macros/lua_macro_run.h"

LuaProviders workbook_lua_providers(Workbook&) { return {}; }
