// lua_api_bloomberg.cpp: the Lua API's market-data functions. flds, bdh and
// bql hand their arguments to the run's providers and return (result, nil) or
// (nil, error text); without providers they say the service is not available.
// check_formula and check_bbg read formula texts and need no provider.
#include <cmath>
#include <cstdio>
#include <exception>

#include "formula/functions/bloomberg_check.h"
#include "macros/lua_api.h"
#include "platform/clock.h"

static int not_available(lua_State* L, const char* function) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: Bloomberg is not available (desktop Windows + Terminal only)", function);
    return 2;
}

static int answer_error(lua_State* L, const std::string& error) {
    lua_pushnil(L);
    lua_pushlstring(L, error.data(), error.size());
    return 2;
}

static void set_string_field(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

// A provider must not let a C++ exception cross the Lua frames.
// The time it blocks waiting for the worker does not count against a run's deadline.
template <class Call>
static auto call_provider(lua_State* L, Call call) -> decltype(call()) {
    std::string failure;
    LuaRun& run = lua_run_of(L);
    uint64_t start = monotonic_ns();
    try {
        auto answer = call();
        if (run.deadline_ns) *run.deadline_ns += monotonic_ns() - start;
        return answer;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (run.deadline_ns) *run.deadline_ns += monotonic_ns() - start;
    luaL_error(L, "%s", failure.c_str());
    return {};
}

int lua_api_flds(lua_State* L) {
    std::string query = lua_arg_text(L, 1);
    std::optional<std::string> security = lua_opt_text(L, 2);
    const LuaProviders& p = *lua_run_of(L).providers;
    if (!p.field_search) return not_available(L, "flds");
    LuaFieldSearchAnswer answer = call_provider(L, [&] { return p.field_search(query, security); });
    if (answer.error) return answer_error(L, *answer.error);
    lua_createtable(L, (int)answer.hits.size(), 0);
    for (size_t i = 0; i < answer.hits.size(); ++i) {
        const LuaFieldHit& hit = answer.hits[i];
        lua_createtable(L, 0, 4);
        set_string_field(L, "mnemonic", hit.mnemonic);
        set_string_field(L, "description", hit.description);
        set_string_field(L, "datatype", hit.datatype);
        if (hit.value) set_string_field(L, "value", *hit.value);
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
    lua_pushnil(L);
    return 2;
}

// A date argument as the digits of its text: integers in decimal, floats
// rounded to a whole number first (an exact half away from zero: 20240131.5
// gives 20240132) and printed, never cast; strings as they are, anything else
// empty.
static std::string date_digits(lua_State* L, int arg) {
    std::string text;
    int type = lua_type(L, arg);
    if (type == LUA_TNUMBER && lua_isinteger(L, arg)) {
        text = std::to_string((long long)lua_tointeger(L, arg));
    } else if (type == LUA_TNUMBER) {
        double v = std::round((double)lua_tonumber(L, arg));
        if (std::isfinite(v)) {
            char buf[400];
            std::snprintf(buf, sizeof buf, "%.0f", v);
            text = buf;
        }
    } else if (type == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, arg, &n);
        text.assign(s, n);
    }
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    return digits;
}

int lua_api_bdh(lua_State* L) {
    std::string security = lua_arg_text(L, 1);
    std::string field = lua_arg_text(L, 2);
    std::string start = date_digits(L, 3);
    std::string end = date_digits(L, 4);
    std::string periodicity = lua_opt_text(L, 5).value_or(std::string());
    const LuaProviders& p = *lua_run_of(L).providers;
    if (!p.history) return not_available(L, "bdh");
    LuaHistoryAnswer answer = call_provider(L, [&] { return p.history(security, field, start, end, periodicity); });
    if (answer.error) return answer_error(L, *answer.error);
    lua_createtable(L, (int)answer.rows.size(), 0);
    for (size_t i = 0; i < answer.rows.size(); ++i) {
        lua_createtable(L, 0, 2);
        set_string_field(L, "date", answer.rows[i].date);
        lua_pushnumber(L, answer.rows[i].value);
        lua_setfield(L, -2, "value");
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
    lua_pushnil(L);
    return 2;
}

int lua_api_bql(lua_State* L) {
    std::string expression = lua_arg_text(L, 1);
    const LuaProviders& p = *lua_run_of(L).providers;
    if (!p.bql) return not_available(L, "bql");
    LuaBqlAnswer answer = call_provider(L, [&] { return p.bql(expression); });
    if (answer.error) return answer_error(L, *answer.error);
    lua_createtable(L, (int)answer.rows, 0);
    for (uint64_t r = 0; r < answer.rows; ++r) {
        lua_createtable(L, (int)answer.cols, 0);
        for (uint64_t c = 0; c < answer.cols; ++c) {
            uint64_t at = r * answer.cols + c;
            if (at >= answer.values.size()) continue;  // left nil
            const LuaBqlValue& v = answer.values[at];
            if (v.is_number) lua_pushnumber(L, v.number);
            else lua_pushlstring(L, v.text.data(), v.text.size());
            lua_rawseti(L, -2, (lua_Integer)c + 1);
        }
        lua_rawseti(L, -2, (lua_Integer)r + 1);
    }
    lua_pushnil(L);
    return 2;
}

int lua_api_check_formula(lua_State* L) {
    std::string text = lua_arg_text(L, 1);
    std::optional<std::vector<std::string>> problems = check_bloomberg_formula(text);
    if (!problems) {
        lua_pushnil(L);
        return 1;
    }
    lua_createtable(L, (int)problems->size(), 0);
    for (size_t i = 0; i < problems->size(); ++i) {
        lua_pushlstring(L, (*problems)[i].data(), (*problems)[i].size());
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
    return 1;
}

// Which sheets check_bbg reads: all without an argument, else at most one; an index past
// the last sheet is none.
struct SheetChoice {
    bool all = false;
    std::optional<uint64_t> index;
    std::optional<std::string> name;
};

static SheetChoice check_bbg_choice(lua_State* L) {
    SheetChoice choice;
    int type = lua_type(L, 1);
    if (type == LUA_TNONE || type == LUA_TNIL) {
        choice.all = true;
    } else if (type == LUA_TNUMBER && lua_isinteger(L, 1)) {
        lua_Integer n = lua_tointeger(L, 1);
        if (n >= 1) choice.index = (uint64_t)(n - 1);
    } else if (type == LUA_TNUMBER) {
        double x = (double)lua_tonumber(L, 1);
        // NaN fails the test; the bound keeps the cast defined.
        if (x >= 1.0 && x < 1.8e19) choice.index = (uint64_t)std::trunc(x) - 1;
    } else if (type == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, 1, &n);
        choice.name = std::string(s, n);
    }
    return choice;
}

int lua_api_check_bbg(lua_State* L) {
    SheetChoice choice = check_bbg_choice(L);
    struct Entry {
        std::string sheet, cell, problem;
        uint64_t row, col;
    };
    std::vector<Entry> entries;
    {
        ContextRead read(lua_run_of(L));
        const std::vector<Sheet>& sheets = *read.ctx().sheets;
        for (uint64_t i = 0; i < sheets.size(); ++i) {
            const Sheet& sheet = sheets[i];
            bool chosen = choice.all || (choice.index && *choice.index == i) || (choice.name && *choice.name == sheet.name);
            if (!chosen) continue;
            for (auto& [key, problem] : check_sheet_bloomberg_formulas(sheet).problems) {
                // Worksheet positions, as get and set take them, and the address they name.
                const uint64_t row = (uint64_t)key.row + sheet.origin_row, col = (uint64_t)key.col + sheet.origin_col;
                std::string cell;
                append_column_label(cell, col);
                cell += std::to_string(row + 1);
                entries.push_back(Entry{sheet.name, std::move(cell), std::move(problem), row + 1, col + 1});
            }
            if (!choice.all) break;
        }
    }
    lua_createtable(L, (int)entries.size(), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        lua_createtable(L, 0, 5);
        set_string_field(L, "sheet", e.sheet);
        set_string_field(L, "cell", e.cell);
        lua_pushinteger(L, (lua_Integer)e.row);
        lua_setfield(L, -2, "row");
        lua_pushinteger(L, (lua_Integer)e.col);
        lua_setfield(L, -2, "col");
        set_string_field(L, "problem", e.problem);
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
    return 1;
}
