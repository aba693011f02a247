// lua_api_style.cpp: the Lua API's style function.
#include "macros/lua_api.h"

int lua_api_style(lua_State* L) { return luaL_error(L, "style is not available yet"); }
