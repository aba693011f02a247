// lua_api.h: what the Lua API functions of one run share, inside the macro
// host only.
//
// Index:
//   LuaMacroContext, LuaRun, lua_run_of
//   ContextRead, ContextWrite       the borrow of the context for one call
//   argument conversion: lua_arg_i64, lua_arg_text, lua_opt_text
//   grid growth: lua_grow_to_cover
//   the sixteen API functions, in registration order
//
// Every API function is a C closure whose first upvalue is the run's LuaRun.
// Arguments are converted before the context is borrowed, and nothing calls
// back into Lua while a borrow is held, so borrows never clash.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>

#include "macros/lua_macro.h"
#include "model/sheet.h"

struct LuaMacroContext {
    std::vector<std::string> print_lines;
    std::vector<MacroChartRequest> chart_requests;
    std::vector<Sheet>* sheets = nullptr;
    uint64_t current_sheet = 0;
    uint64_t cells_set = 0;
};

struct LuaRun {
    LuaMacroContext context;
    int32_t borrows = 0;  // > 0 readers, -1 one writer
    const LuaProviders* providers = nullptr;
    // Memory: the state's bytes and the bytes of print lines and chart requests.
    uint64_t memory_used = 0, memory_cap = 0;
    uint64_t cell_budget = 0;
    uint64_t workbook_cells = 0;  // rows x columns summed over the sheets
    std::vector<CellKeySet> spill_writes;
    std::optional<uint64_t> deadline_ns;
    bool timed_out = false;
};

LuaRun& lua_run_of(lua_State* L);

// The current sheet, or null when the index names none.
Sheet* lua_current_sheet(LuaMacroContext& ctx);

struct ContextRead {
    LuaRun& run;
    explicit ContextRead(LuaRun& r);
    ~ContextRead();
    ContextRead(const ContextRead&) = delete;
    ContextRead& operator=(const ContextRead&) = delete;
    LuaMacroContext& ctx() { return run.context; }
};
struct ContextWrite {
    LuaRun& run;
    explicit ContextWrite(LuaRun& r);
    ~ContextWrite();
    ContextWrite(const ContextWrite&) = delete;
    ContextWrite& operator=(const ContextWrite&) = delete;
    LuaMacroContext& ctx() { return run.context; }
};

// Row, column and index arguments: an integer, a float truncated toward zero,
// or a numeric string; anything else, or a value outside 64 bits, raises a
// bad-argument error naming the position.
int64_t lua_arg_i64(lua_State* L, int arg);
// A number as a signed 64-bit value when it is one (floats truncated); none otherwise.
std::optional<int64_t> lua_number_to_i64(lua_State* L, int arg);
// Text arguments: a valid UTF-8 string or a number as its text.
std::string lua_arg_text(lua_State* L, int arg);
// The same, none when absent or nil.
std::optional<std::string> lua_opt_text(lua_State* L, int arg);

// Accounts bytes of print lines and chart requests against the run's memory
// cap; raises Lua's memory error past it.
void lua_charge_memory(lua_State* L, uint64_t bytes);

// Grows the sheet to cover 0-based (row, col) as `set` does, through the
// workbook's cell budget: past it raises "workbook too large: {} cells
// (limit {})" and leaves the sheet as it was. The caller checked the
// worksheet limits.
void lua_grow_to_cover(lua_State* L, LuaRun& run, Sheet& sheet, uint64_t row, uint64_t col);
// Whether 1-based worksheet position (r, c) lies within the worksheet.
bool lua_within_worksheet(const Sheet& sheet, int64_t r, int64_t c);
// The grid cell of 1-based worksheet position (r, c) (A1 is (1, 1)); none outside
// the worksheet and above or left of the sheet's stored grid (its origin).
struct LuaGridCell {
    uint64_t row = 0, col = 0;
};
std::optional<LuaGridCell> lua_grid_cell(const Sheet& sheet, int64_t r, int64_t c);
// Raises "{what}: the cell lies above or left of the stored cells of sheet '{}',
// which start at {A1 of the origin}".
void lua_refuse_before_origin(lua_State* L, const Sheet& sheet, const char* what);

int lua_api_rows(lua_State* L);
int lua_api_cols(lua_State* L);
int lua_api_get(lua_State* L);
int lua_api_set(lua_State* L);
int lua_api_sheet_count(lua_State* L);
int lua_api_sheet_name(lua_State* L);
int lua_api_select_sheet(lua_State* L);
int lua_api_add_chart(lua_State* L);
int lua_api_flds(lua_State* L);
int lua_api_bdh(lua_State* L);
int lua_api_check_formula(lua_State* L);
int lua_api_check_bbg(lua_State* L);
int lua_api_style(lua_State* L);
int lua_api_col_width(lua_State* L);
int lua_api_bql(lua_State* L);
int lua_api_print(lua_State* L);

// The text `print` gives one value: floats shortest and positional, "NaN",
// "inf", "-inf"; strings with invalid UTF-8 replaced.
std::string lua_print_text(lua_State* L, int arg);
