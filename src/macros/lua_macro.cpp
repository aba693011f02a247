// lua_macro.cpp: creating, sandboxing and running the Lua state of one macro run.
//
// Index:
//   memory: capped_alloc, lua_charge_memory
//   deadline: deadline_hook, the pcall / xpcall / coroutine.resume wrappers
//   sandbox: open_libraries, text_only_load
//   the borrow of the context
//   registration and run_lua_macro
#include "macros/lua_macro.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "macros/lua_api.h"
#include "model/cell_budget.h"
#include "platform/clock.h"

// ---- memory ----------------------------------------------------------------

// Refusing an allocation makes Lua raise its ordinary "not enough memory"
// error, so a memory bomb ends the script instead of the process.
static void* capped_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    LuaRun* run = static_cast<LuaRun*>(ud);
    // For a new block Lua passes a type code in osize, not a size, so the old size must count as
    // 0.
    size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        std::free(ptr);
        run->memory_used -= old;
        return nullptr;
    }
    // Only growth is checked. With a cap of 1000 and 900 in use, growing a block from 50 to 200
    // would need 1050 and is refused, while shrinking passes even at the cap.
    if (nsize > old && run->memory_used + (nsize - old) > run->memory_cap) return nullptr;
    void* p = std::realloc(ptr, nsize);
    // A failed realloc leaves the old block valid, so the count stays as it was.
    if (!p) return nullptr;
    run->memory_used = run->memory_used - old + nsize;
    return p;
}

void lua_charge_memory(lua_State* L, uint64_t bytes) {
    LuaRun& run = lua_run_of(L);
    // Subtracting keeps a huge byte count from wrapping round, as a sum could. It relies on
    // memory_used never exceeding memory_cap, which capped_alloc keeps to as well.
    if (bytes > run.memory_cap - run.memory_used) {
        lua_pushliteral(L, "not enough memory");
        lua_error(L);
    }
    // Nothing gives this back during the run: print lines and chart requests are held until the
    // end and share the cap with Lua's own blocks.
    run.memory_used += bytes;
}

// ---- deadline ---------------------------------------------------------------

static LuaRun* run_of_state(lua_State* L) { return *static_cast<LuaRun**>(lua_getextraspace(L)); }

static void deadline_hook(lua_State* L, lua_Debug*) {
    LuaRun* run = run_of_state(L);
    // Once set, timed_out makes each later hook call raise again without reading the clock, so a
    // script that catches the error is soon stopped again. The deadline is dereferenced unchecked
    // because the hook is installed only when there is one.
    if (run->timed_out || monotonic_ns() >= *run->deadline_ns) {
        run->timed_out = true;
        luaL_error(L, "%s", LUA_TIMEOUT_TEXT);
    }
}

// After the deadline a protected call must not swallow the time-out: each of
// these re-raises it once the wrapped function has returned.
static int reraise_timeout(lua_State* L, int status, lua_KContext) {
    (void)status;
    if (run_of_state(L)->timed_out) return luaL_error(L, "%s", LUA_TIMEOUT_TEXT);
    // The results have replaced the function and its arguments, so the whole stack is the return
    // list: true and 7 from pcall give 2.
    return lua_gettop(L);
}

// Upvalue 1 holds the original function, which goes beneath the arguments. lua_callk takes a
// continuation so that the script can yield inside pcall; after such a yield Lua enters
// reraise_timeout directly, otherwise the last line calls it.
static int guarded_protected_call(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_callk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, reraise_timeout);
    return reraise_timeout(L, LUA_OK, 0);
}

static void wrap_protected_call(lua_State* L, int table_index, const char* name) {
    lua_getfield(L, table_index, name);
    lua_pushcclosure(L, guarded_protected_call, 1);
    lua_setfield(L, table_index, name);
}

// ---- sandbox ----------------------------------------------------------------

static void open_libraries(lua_State* L) {
    static const luaL_Reg libs[] = {
        {LUA_GNAME, luaopen_base},
        {LUA_COLIBNAME, luaopen_coroutine},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
    };
    // Only these libraries are opened, so the script has no io, os or debug table.
    for (const luaL_Reg& lib : libs) {
        luaL_requiref(L, lib.name, lib.func, 1);
        lua_pop(L, 1);
    }
    // Opening a library registers it in package.loaded; there is no package
    // library, so that table stays out of reach of the script.
}

// load(chunk [, chunkname [, mode [, env]]]) with the mode forced to text.
static int text_only_load(lua_State* L) {
    // The script's own arguments stay at the bottom of the stack, so the result count is the final
    // height less n. For load("return 1"), n is 1, the call leaves a height of 2, and one value is
    // returned.
    int n = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    if (n >= 2) lua_pushvalue(L, 2);
    else lua_pushnil(L);
    lua_pushliteral(L, "t");
    int args = 3;
    // The environment is passed on only if given, because load treats an explicit nil as the
    // environment itself and an absent one as the globals.
    if (n >= 4) {
        lua_pushvalue(L, 4);
        args = 4;
    }
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L) - n;
}

static void restrict_globals(lua_State* L) {
    lua_pushnil(L);
    lua_setglobal(L, "dofile");
    lua_pushnil(L);
    lua_setglobal(L, "loadfile");
    // The original load is fetched before its global is replaced and lives on only as the
    // wrapper's upvalue.
    lua_getglobal(L, "load");
    lua_pushcclosure(L, text_only_load, 1);
    lua_setglobal(L, "load");
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
}

static void guard_protected_calls(lua_State* L) {
    lua_pushglobaltable(L);
    wrap_protected_call(L, lua_gettop(L), "pcall");
    wrap_protected_call(L, lua_gettop(L), "xpcall");
    lua_pop(L, 1);
    lua_getglobal(L, LUA_COLIBNAME);
    // Like pcall, resume turns an error into return values, so a time-out inside a coroutine would
    // otherwise end there.
    wrap_protected_call(L, lua_gettop(L), "resume");
    lua_pop(L, 1);
}

// ---- the borrow of the context ---------------------------------------------

[[noreturn]] static void fatal_borrow_clash() {
    std::fputs("fatal: the Lua macro context was borrowed twice\n", stderr);
    std::abort();
}

// borrows is 0 when free, counts the readers when positive, and is -1 while a writer holds the
// context. Reads may nest; a write tolerates no other borrow. A clash ends the process, not just
// the script, so an API function must drop its borrow before calling anything that takes another.
ContextRead::ContextRead(LuaRun& r) : run(r) {
    if (run.borrows < 0) fatal_borrow_clash();
    run.borrows += 1;
}
ContextRead::~ContextRead() { run.borrows -= 1; }

ContextWrite::ContextWrite(LuaRun& r) : run(r) {
    if (run.borrows != 0) fatal_borrow_clash();
    run.borrows = -1;
}
ContextWrite::~ContextWrite() { run.borrows = 0; }

// Works only inside functions made by register_api, whose upvalue 1 is the run. In the pcall and
// load wrappers that slot holds the original function, so the deadline code goes through
// run_of_state instead.
LuaRun& lua_run_of(lua_State* L) { return *static_cast<LuaRun*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Null when there are no sheets or the index is past the end. The pointer goes into the vector, so
// it is lost if the vector reallocates.
Sheet* lua_current_sheet(LuaMacroContext& ctx) {
    if (!ctx.sheets || ctx.current_sheet >= ctx.sheets->size()) return nullptr;
    return &(*ctx.sheets)[ctx.current_sheet];
}

// ---- registration and the run -----------------------------------------------

static void register_api(lua_State* L, LuaRun* run) {
    static const luaL_Reg api[] = {
        {"rows", lua_api_rows},
        {"cols", lua_api_cols},
        {"get", lua_api_get},
        {"set", lua_api_set},
        {"sheet_count", lua_api_sheet_count},
        {"sheet_name", lua_api_sheet_name},
        {"select_sheet", lua_api_select_sheet},
        {"add_chart", lua_api_add_chart},
        {"flds", lua_api_flds},
        {"bdh", lua_api_bdh},
        {"check_formula", lua_api_check_formula},
        {"check_bbg", lua_api_check_bbg},
        {"style", lua_api_style},
        {"col_width", lua_api_col_width},
        {"bql", lua_api_bql},
        {"print", lua_api_print},
    };
    for (const luaL_Reg& f : api) {
        lua_pushlightuserdata(L, run);
        lua_pushcclosure(L, f.func, 1);
        lua_setglobal(L, f.name);
    }
}

// The error text with the stack traceback, as the stand-alone interpreter gives it.
static int traceback_handler(lua_State* L) {
    const char* message = lua_tostring(L, 1);
    if (!message) {
        // An error object whose __tostring gives a string is reported by that text alone, without
        // a traceback.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) return 1;
        message = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    luaL_traceback(L, L, message, 1);
    return 1;
}

static std::string error_text(lua_State* L) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    if (!s) return "(error object is not a string)";
    return std::string(s, n);
}

// The script works on the caller's sheets in place, and nothing here restores them after an error;
// cli_run_lua then returns without saving.
LuaMacroResult run_lua_macro(std::vector<Sheet>& sheets, uint64_t active_sheet, const std::string& source,
                             const LuaProviders& providers, const LuaRunLimits& limits) {
    LuaRun run;
    run.context.sheets = &sheets;
    run.context.current_sheet = active_sheet < sheets.size() ? active_sheet : 0;
    run.providers = &providers;
    run.memory_cap = limits.memory_cap;
    run.cell_budget = limits.cell_budget ? *limits.cell_budget : workbook_cell_limit();
    run.workbook_cells = workbook_rectangle_cells(sheets);
    run.spill_writes.resize(sheets.size());
    run.deadline_ns = limits.deadline_ns;

    LuaMacroResult result;
    // The allocator counts in run from the first block on, so the cap must be set by now, and run
    // must outlive lua_close, which frees through it.
    lua_State* L = lua_newstate(capped_alloc, &run);
    if (!L) {
        result.error = "not enough memory";
        return result;
    }
    *static_cast<LuaRun**>(lua_getextraspace(L)) = &run;
    // The count hook fires every 1000 VM instructions. Coroutines inherit both the hook and the
    // extra space holding the run pointer, so the deadline reaches them too.
    if (run.deadline_ns) lua_sethook(L, deadline_hook, LUA_MASKCOUNT, 1000);

    // Set-up runs protected too: the memory cap may refuse even that.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        LuaRun* r = static_cast<LuaRun*>(lua_touserdata(S, 1));
        open_libraries(S);
        // The order matters: load, pcall and the string table must exist before they are replaced
        // or trimmed.
        restrict_globals(S);
        if (r->deadline_ns) guard_protected_calls(S);
        register_api(S, r);
        return 0;
    });
    lua_pushlightuserdata(L, &run);
    int status = lua_pcall(L, 1, 0, 0);
    if (status == LUA_OK) {
        lua_pushcfunction(L, traceback_handler);
        int handler = lua_gettop(L);
        // Mode "t" refuses a binary main chunk. A syntax error skips the call below, so its
        // message has no traceback.
        status = luaL_loadbufferx(L, source.data(), source.size(), "=zzz", "t");
        if (status == LUA_OK) status = lua_pcall(L, 0, 0, handler);
    }
    if (status == LUA_OK) {
        LuaMacroOutcome out;
        out.print_lines = std::move(run.context.print_lines);
        out.chart_requests = std::move(run.context.chart_requests);
        out.cells_set = run.context.cells_set;
        out.spill_writes = std::move(run.spill_writes);
        result.outcome = std::move(out);
    } else {
        // A time-out gives the fixed text whatever error ended the script. Otherwise the message
        // is copied here, because lua_close frees the Lua string.
        result.error = run.timed_out ? std::string(LUA_TIMEOUT_TEXT) : error_text(L);
    }
    lua_close(L);
    return result;
}
