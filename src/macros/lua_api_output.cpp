// lua_api_output.cpp: the Lua API's print and add_chart. Both only fill the
// run's lists; the caller decides where print lines go and what becomes of
// chart requests.
#include <cmath>

#include "files/xlsx/write/xlsx_sheet_writer.h"
#include "formula/parse/tokens.h"
#include "macros/lua_api.h"
#include "platform/utf8.h"

// Picks the text by the Lua type alone, so a table with a __tostring metamethod still prints as
// its kind and address, and a missing argument prints like nil.
std::string lua_print_text(lua_State* L, int arg) {
    switch (lua_type(L, arg)) {
    case LUA_TNONE:
    case LUA_TNIL: return "nil";
    case LUA_TBOOLEAN: return lua_toboolean(L, arg) ? "true" : "false";
    case LUA_TNUMBER: {
        // Integers skip the conversion to double, which would round values beyond 2^53.
        if (lua_isinteger(L, arg)) return std::to_string((long long)lua_tointeger(L, arg));
        double v = (double)lua_tonumber(L, arg);
        if (std::isnan(v)) return "NaN";
        if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
        std::string out;
        append_xml_number(out, v);
        return out;
    }
    case LUA_TSTRING: {
        size_t n = 0;
        const char* s = lua_tolstring(L, arg, &n);
        return utf8_lossy(std::string_view(s, n));
    }
    default: {
        // A kind and an identity, without calling back into the script.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s: %p", luaL_typename(L, arg), lua_topointer(L, arg));
        return buf;
    }
    }
}

static void add_print_line(lua_State* L, std::string line) {
    // The charge can leave through lua_error, so it comes before the borrow: a jump past the
    // ContextWrite destructor would leave borrows at -1, and the next borrow would abort the
    // process.
    lua_charge_memory(L, line.size() + sizeof(std::string));
    ContextWrite borrow(lua_run_of(L));
    borrow.ctx().print_lines.push_back(std::move(line));
}

int lua_api_print(lua_State* L) {
    int n = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= n; ++i) {
        if (i > 1) line += '\t';
        line += lua_print_text(L, i);
    }
    add_print_line(L, std::move(line));
    return 0;
}

int lua_api_add_chart(lua_State* L) {
    std::string kind_text = lua_arg_text(L, 1);
    std::string range_text = lua_arg_text(L, 2);
    std::optional<std::string> title = lua_opt_text(L, 3);
    std::optional<ChartKind> kind = parse_chart_kind(kind_text);
    std::optional<MacroChartRange> range = parse_macro_chart_range(range_text);
    if (!kind || !range) {
        // Bad input gives a print line and a false result instead of a Lua error, so the script
        // carries on.
        add_print_line(L, "add_chart: bad kind '" + kind_text + "' or range '" + range_text + "'");
        lua_pushboolean(L, 0);
        return 1;
    }
    MacroChartRequest request;
    // A blank title counts as none, but one with text is stored untrimmed, outer spaces included.
    if (title && !trim_unicode_space(*title).empty()) request.title = std::move(*title);
    request.first_row = range->first_row;
    request.first_col = range->first_col;
    request.last_row = range->last_row;
    request.last_col = range->last_col;
    request.kind = *kind;
    lua_charge_memory(L, sizeof(MacroChartRequest) + (request.title ? request.title->size() : 0));
    {
        ContextWrite borrow(lua_run_of(L));
        // Stored counting from one: current_sheet 0 becomes 1. The number is fixed now, so a later
        // change of current_sheet leaves this request alone.
        request.sheet = borrow.ctx().current_sheet + 1;
        borrow.ctx().chart_requests.push_back(std::move(request));
    }
    lua_pushboolean(L, 1);
    return 1;
}
