// lua_api_cells.cpp: the Lua API's cells and sheets: rows, cols, get, set,
// sheet_count, sheet_name, select_sheet and col_width, with the argument
// conversions and the grid growth they share.
//
// Positions are worksheet positions, 1-based: (1, 1) is A1 whatever cell the
// sheet's stored grid starts at, so (r, c) is grid row r - 1 - origin row and
// grid column c - 1 - origin column. rows() and cols() count to the last stored
// row and column. Positions past the worksheet are out of range like positions
// below 1: reads give nil, writes do nothing. Above or left of the stored grid
// reads give nil and writes raise an error naming the first stored cell.
//
// The sheets a macro sees are those a user can see or unhide: a very hidden
// sheet (the cell-tag sheet) is neither counted, named nor selected.
#include <cfloat>
#include <cmath>

#include "formula/calc/recalc.h"
#include "macros/lua_api.h"
#include "model/cell_budget.h"
#include "platform/utf8.h"

// ---- argument conversion ----------------------------------------------------

std::optional<int64_t> lua_number_to_i64(lua_State* L, int arg) {
    if (lua_type(L, arg) != LUA_TNUMBER) return std::nullopt;
    if (lua_isinteger(L, arg)) return (int64_t)lua_tointeger(L, arg);
    double d = std::trunc((double)lua_tonumber(L, arg));
    // 2^63 is exact as a double; NaN fails both comparisons.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
    return (int64_t)d;
}

int64_t lua_arg_i64(lua_State* L, int arg) {
    int type = lua_type(L, arg);
    if (type == LUA_TNUMBER) {
        if (std::optional<int64_t> v = lua_number_to_i64(L, arg)) return *v;
        luaL_argerror(L, arg, "number has no integer representation");
    }
    if (type == LUA_TSTRING) {
        if (lua_stringtonumber(L, lua_tostring(L, arg)) != 0) {
            std::optional<int64_t> v = lua_number_to_i64(L, -1);
            lua_pop(L, 1);
            if (v) return *v;
            luaL_argerror(L, arg, "number has no integer representation");
        }
    }
    luaL_typeerror(L, arg, "integer");
    return 0;
}

std::string lua_arg_text(lua_State* L, int arg) {
    int type = lua_type(L, arg);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t n = 0;
        lua_pushvalue(L, arg);  // converting a copy leaves the argument a number
        const char* s = lua_tolstring(L, -1, &n);
        std::string text(s, n);
        lua_pop(L, 1);
        if (!utf8_is_valid(text)) luaL_argerror(L, arg, "invalid UTF-8");
        return text;
    }
    luaL_typeerror(L, arg, "string");
    return {};
}

std::optional<std::string> lua_opt_text(lua_State* L, int arg) {
    if (lua_isnoneornil(L, arg)) return std::nullopt;
    return lua_arg_text(L, arg);
}

// ---- grid growth --------------------------------------------------------------

bool lua_within_worksheet(const Sheet& sheet, int64_t r, int64_t c) {
    (void)sheet;
    return r >= 1 && c >= 1 && (uint64_t)(r - 1) < WORKSHEET_ROWS && (uint64_t)(c - 1) < WORKSHEET_COLUMNS;
}

std::optional<LuaGridCell> lua_grid_cell(const Sheet& sheet, int64_t r, int64_t c) {
    if (!lua_within_worksheet(sheet, r, c)) return std::nullopt;
    uint64_t row = (uint64_t)(r - 1), col = (uint64_t)(c - 1);
    if (row < sheet.origin_row || col < sheet.origin_col) return std::nullopt;
    return LuaGridCell{row - sheet.origin_row, col - sheet.origin_col};
}

void lua_refuse_before_origin(lua_State* L, const Sheet& sheet, const char* what) {
    std::string first;
    append_column_label(first, sheet.origin_col);
    first += std::to_string((uint64_t)sheet.origin_row + 1);
    luaL_error(L, "%s: the cell lies above or left of the stored cells of sheet '%s', which start at %s", what,
               sheet.name.c_str(), first.c_str());
}

void lua_grow_to_cover(lua_State* L, LuaRun& run, Sheet& sheet, uint64_t row, uint64_t col) {
    uint64_t rows = sheet_row_count(sheet), cols = sheet_column_count(sheet);
    uint64_t new_rows = rows > row ? rows : row + 1;
    uint64_t new_cols = cols > col ? cols : col + 1;
    if (new_rows != rows || new_cols != cols) {
        // Both factors are within the worksheet limits, so the products fit.
        uint64_t total = run.workbook_cells - rows * cols + new_rows * new_cols;
        if (total > run.cell_budget) {
            std::string message = *cell_budget_refusal(total, run.cell_budget);
            luaL_error(L, "%s", message.c_str());
        }
        run.workbook_cells = total;
    }
    bool out_of_memory = false;
    try {
        while (sheet.grid.size() < new_rows) append_row(sheet);
        if (new_cols > cols) {
            // append_column once per new column, done in one pass per row.
            for (uint64_t k = cols; k < new_cols; ++k) sheet.column_labels.push_back(column_label(k));
            for (std::vector<Cell>& r : sheet.grid) r.resize(r.size() + (new_cols - cols));
        }
        std::vector<Cell>& cells = sheet.grid[row];
        if (cells.size() <= col) cells.resize(col + 1);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;  // raised below, outside the handler
    }
    if (out_of_memory) luaL_error(L, "not enough memory");
}

// ---- rows, cols, get, set -------------------------------------------------------

int lua_api_rows(lua_State* L) {
    ContextRead borrow(lua_run_of(L));
    Sheet* s = lua_current_sheet(borrow.ctx());
    lua_pushinteger(L, s ? (lua_Integer)(sheet_row_count(*s) + (s->grid.empty() ? 0 : s->origin_row)) : 0);
    return 1;
}

int lua_api_cols(lua_State* L) {
    ContextRead borrow(lua_run_of(L));
    Sheet* s = lua_current_sheet(borrow.ctx());
    lua_pushinteger(L, s ? (lua_Integer)(sheet_column_count(*s) + (s->column_labels.empty() ? 0 : s->origin_col)) : 0);
    return 1;
}

int lua_api_get(lua_State* L) {
    int64_t r = lua_arg_i64(L, 1), c = lua_arg_i64(L, 2);
    ContextRead borrow(lua_run_of(L));
    Sheet* s = lua_current_sheet(borrow.ctx());
    std::optional<LuaGridCell> at = s ? lua_grid_cell(*s, r, c) : std::nullopt;
    if (!at || at->row >= s->grid.size() || at->col >= s->grid[at->row].size()) {
        lua_pushnil(L);
        return 1;
    }
    const Cell& cell = s->grid[at->row][at->col];
    switch (cell.kind) {
    case CellKind::Empty: lua_pushnil(L); break;
    case CellKind::Number:
    case CellKind::DateTime: lua_pushnumber(L, cell.number); break;
    case CellKind::Text: {
        std::string_view t = cell.text();
        lua_pushlstring(L, t.data(), t.size());
        break;
    }
    case CellKind::Bool: lua_pushboolean(L, cell.boolean); break;
    }
    return 1;
}

static void store_plain_cell(Sheet& sheet, uint64_t row, uint64_t col, Cell cell) {
    if (sheet.formulas.erase(CellKey{(uint32_t)row, (uint32_t)col})) sheet.formula_revision += 1;
    sheet.grid[row][col] = std::move(cell);
    sheet.generation += 1;
}

int lua_api_set(lua_State* L) {
    int64_t r = lua_arg_i64(L, 1), c = lua_arg_i64(L, 2);
    int type = lua_type(L, 3);
    std::string text;
    if (type == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, 3, &n);
        text = utf8_lossy(std::string_view(s, n));
    }
    LuaRun& run = lua_run_of(L);
    ContextWrite borrow(run);
    LuaMacroContext& ctx = borrow.ctx();
    Sheet* sheet = lua_current_sheet(ctx);
    if (r < 1 || c < 1 || !sheet || !lua_within_worksheet(*sheet, r, c)) return 0;
    std::optional<LuaGridCell> at = lua_grid_cell(*sheet, r, c);
    if (!at) {
        lua_refuse_before_origin(L, *sheet, "set");
        return 0;
    }
    uint64_t row = at->row, col = at->col;
    lua_grow_to_cover(L, run, *sheet, row, col);
    switch (type) {
    case LUA_TNONE:
    case LUA_TNIL: store_plain_cell(*sheet, row, col, Cell()); break;
    case LUA_TBOOLEAN: store_plain_cell(*sheet, row, col, Cell::make_bool(lua_toboolean(L, 3) != 0)); break;
    case LUA_TNUMBER: {
        double v = lua_isinteger(L, 3) ? (double)lua_tointeger(L, 3) : (double)lua_tonumber(L, 3);
        store_plain_cell(*sheet, row, col, Cell::make_number(v));
        break;
    }
    case LUA_TSTRING: set_cell_from_input(*sheet, row, col, std::move(text)); break;
    default: break;  // tables, functions, coroutines and userdata store nothing
    }
    if (!sheet->spills.empty()) run.spill_writes[ctx.current_sheet].insert(CellKey{(uint32_t)row, (uint32_t)col});
    ctx.cells_set += 1;
    return 0;
}

// ---- sheets ------------------------------------------------------------------------

static bool listed_to_macros(const Sheet& sheet) { return !sheet.very_hidden; }

// The sheet index of the k-th (0-based) sheet listed to macros; none past them.
static std::optional<uint64_t> listed_sheet_index(const std::vector<Sheet>& sheets, uint64_t k) {
    for (uint64_t i = 0; i < sheets.size(); ++i)
        if (listed_to_macros(sheets[i]) && k-- == 0) return i;
    return std::nullopt;
}

int lua_api_sheet_count(lua_State* L) {
    ContextRead borrow(lua_run_of(L));
    uint64_t n = 0;
    for (const Sheet& s : *borrow.ctx().sheets) n += listed_to_macros(s);
    lua_pushinteger(L, (lua_Integer)n);
    return 1;
}

int lua_api_sheet_name(lua_State* L) {
    std::optional<int64_t> index;
    if (!lua_isnoneornil(L, 1)) index = lua_arg_i64(L, 1);
    ContextRead borrow(lua_run_of(L));
    LuaMacroContext& ctx = borrow.ctx();
    const Sheet* sheet = nullptr;
    if (!index) sheet = lua_current_sheet(ctx);
    else if (*index >= 1)
        if (std::optional<uint64_t> i = listed_sheet_index(*ctx.sheets, (uint64_t)*index - 1)) sheet = &(*ctx.sheets)[*i];
    if (sheet) lua_pushlstring(L, sheet->name.data(), sheet->name.size());
    else lua_pushnil(L);
    return 1;
}

int lua_api_select_sheet(lua_State* L) {
    int type = lua_type(L, 1);
    std::string name;
    if (type == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, 1, &n);
        name.assign(s, n);
    }
    ContextWrite borrow(lua_run_of(L));
    LuaMacroContext& ctx = borrow.ctx();
    const uint64_t count = ctx.sheets->size();
    std::optional<uint64_t> index;
    if (type == LUA_TNUMBER && lua_isinteger(L, 1)) {
        lua_Integer n = lua_tointeger(L, 1);
        if (n >= 1 && (uint64_t)n <= count) index = listed_sheet_index(*ctx.sheets, (uint64_t)n - 1);
    } else if (type == LUA_TNUMBER) {
        double x = (double)lua_tonumber(L, 1);
        if (x >= 1.0 && x < (double)count + 1.0) index = listed_sheet_index(*ctx.sheets, (uint64_t)x - 1);
    } else if (type == LUA_TSTRING) {
        for (uint64_t i = 0; i < count && !index; ++i)
            if ((*ctx.sheets)[i].name == name && listed_to_macros((*ctx.sheets)[i])) index = i;
    }
    if (index) ctx.current_sheet = *index;
    lua_pushboolean(L, index.has_value());
    return 1;
}

// ---- col_width -----------------------------------------------------------------------

int lua_api_col_width(lua_State* L) {
    int64_t c = lua_arg_i64(L, 1);
    double w = 0;
    int type = lua_type(L, 2);
    if (type == LUA_TNUMBER) {
        w = (double)lua_tonumber(L, 2);
    } else if (type == LUA_TSTRING && lua_stringtonumber(L, lua_tostring(L, 2)) != 0) {
        w = (double)lua_tonumber(L, -1);
        lua_pop(L, 1);
    } else if (type != LUA_TNONE && type != LUA_TNIL) {
        luaL_typeerror(L, 2, "number");
    }
    if (!(w >= 0)) w = 0;             // negative or NaN: no custom width
    if (w > FLT_MAX) w = FLT_MAX;     // in range before the cast to float
    ContextWrite borrow(lua_run_of(L));
    Sheet* sheet = lua_current_sheet(borrow.ctx());
    if (c < 1 || !sheet || (uint64_t)(c - 1) >= WORKSHEET_COLUMNS) return 0;
    if ((uint64_t)(c - 1) < sheet->origin_col) {
        lua_refuse_before_origin(L, *sheet, "col_width");
        return 0;
    }
    const size_t col = (size_t)((uint64_t)(c - 1) - sheet->origin_col);
    if (sheet->column_widths.size() <= col) sheet->column_widths.resize(col + 1, 0.0f);
    sheet->column_widths[col] = (float)w;
    return 0;
}
