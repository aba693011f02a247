// lua_macro.h: the Lua macro host. One fresh, sandboxed Lua 5.4 state per run
// executes a script against a workbook's sheets and hands back what it printed,
// the charts it asked for and how many cells it set.
//
// Index:
//   LuaMacroOutcome, LuaMacroResult
//   Bloomberg providers: LuaFieldSearchProvider, LuaHistoryProvider, LuaBqlProvider
//   LuaRunLimits
//   run_lua_macro
//
// The sandbox: the base, coroutine, table, string and math libraries only;
// no dofile, loadfile or string.dump; chunks load as text (a binary chunk could
// read and write process memory, since Lua does not verify bytecode). The
// state's memory is capped, and a run may carry a deadline.
//
// The host keeps no history and recalculates nothing: the caller snapshots
// before the run and recalculates, records undo and builds charts after it.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "charts/macro_chart_request.h"
#include "model/cell.h"

struct Sheet;

struct LuaMacroOutcome {
    std::vector<std::string> print_lines;
    std::vector<MacroChartRequest> chart_requests;
    uint64_t cells_set = 0;
    // Per sheet, the cells that `set` wrote on a sheet holding spill areas: a
    // value written into a spilled cell is kept and blocks the spill.
    std::vector<CellKeySet> spill_writes;
};

// An outcome, or the error text of a run that failed (its prints are dropped).
struct LuaMacroResult {
    std::optional<LuaMacroOutcome> outcome;
    std::string error;
};

// One history row of a `bdh` answer.
struct LuaHistoryRow {
    std::string date;
    double value = 0;
};
// One field-search hit; `value` only when a live value came in time.
struct LuaFieldHit {
    std::string mnemonic, description, datatype;
    std::optional<std::string> value;
};
// One value of a query table: a number or a text.
struct LuaBqlValue {
    bool is_number = false;
    double number = 0;
    std::string text;
};

// Each answers its data or an error text; the caller passes all three or none.
// They block the script's thread until the market-data worker answers.
struct LuaFieldSearchAnswer {
    std::vector<LuaFieldHit> hits;
    std::optional<std::string> error;
};
struct LuaHistoryAnswer {
    std::vector<LuaHistoryRow> rows;
    std::optional<std::string> error;
};
struct LuaBqlAnswer {
    uint32_t rows = 0, cols = 0;
    std::vector<LuaBqlValue> values;  // row by row; the first row names the columns
    std::optional<std::string> error;
};
using LuaFieldSearchProvider = std::function<LuaFieldSearchAnswer(const std::string& query, const std::optional<std::string>& security)>;
using LuaHistoryProvider = std::function<LuaHistoryAnswer(const std::string& security, const std::string& field,
                                                          const std::string& start, const std::string& end,
                                                          const std::string& periodicity)>;
using LuaBqlProvider = std::function<LuaBqlAnswer(const std::string& expression)>;

struct LuaProviders {
    LuaFieldSearchProvider field_search;
    LuaHistoryProvider history;
    LuaBqlProvider bql;
};

inline constexpr uint64_t LUA_MEMORY_CAP_BYTES = uint64_t(1) << 30;
inline constexpr const char* LUA_TIMEOUT_TEXT = "script timed out";

struct LuaRunLimits {
    // Bytes the state may hold, print lines and chart requests included.
    uint64_t memory_cap = LUA_MEMORY_CAP_BYTES;
    // Monotonic nanoseconds (platform/clock.h) after which the run ends with
    // LUA_TIMEOUT_TEXT; none: no limit, as for runs the user started.
    std::optional<uint64_t> deadline_ns;
    // Cells the workbook's dense grids may hold in all; none: the machine's budget.
    std::optional<uint64_t> cell_budget;
};

// Runs `source` on the caller's thread with sheet `active_sheet` current (0
// when that names no sheet). Writes made before an error stay in the sheets.
LuaMacroResult run_lua_macro(std::vector<Sheet>& sheets, uint64_t active_sheet, const std::string& source,
                             const LuaProviders& providers = {}, const LuaRunLimits& limits = {});
