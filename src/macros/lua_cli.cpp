// lua_cli.cpp: the --run mode. The script's print lines go to standard output;
// every other message to standard error. A failed script saves nothing. The
// template style helpers come first (lua_headless_prelude), so a model file of
// the gallery builds here as it does from the Templates tab.
#include "macros/lua_cli.h"

#include <cstdio>

#include "files/load/open_file.h"
#include "files/save/save_commands.h"
#include "formula/calc/recalc.h"
#include "macros/lua_macro.h"
#include "macros/lua_model_templates.h"
#include "macros/macro_text_file.h"
#include "model/workbook.h"

static void write_line(FILE* f, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
}

int cli_run_lua(const std::string& script_path, const std::optional<std::string>& workbook_path,
                const std::optional<std::string>& save_path, PerfProfile profile,
                const std::function<LuaProviders()>& start_providers) {
    MacroTextFile script = read_macro_text_file(script_path);
    if (!script.text) {
        write_line(stderr, "error: couldn't read " + script_path + ": " + script.error);
        return 1;
    }
    Workbook wb = new_workbook_record();
    wb.perf_profile = profile;
    if (workbook_path) {
        open_headless_file(wb, *workbook_path);
        if (wb.error_notice) {
            write_line(stderr, "error: couldn't load " + *workbook_path + ": " + *wb.error_notice);
            return 1;
        }
    } else {
        new_workbook(wb);
    }
    // The run's own client, not the workbook's: formulas stay "#N/A" headless.
    LuaProviders providers = start_providers ? start_providers() : LuaProviders{};
    LuaRunLimits limits;
    limits.cell_budget = wb.cell_limit;
    // A binary chunk stays first, for the host to refuse it as one.
    const bool binary = !script.text->empty() && (*script.text)[0] == '\x1b';
    std::string source = binary ? *script.text : lua_headless_prelude() + *script.text;
    LuaMacroResult run = run_lua_macro(wb.sheets, wb.active_sheet, source, providers, limits);
    if (!run.outcome) {
        write_line(stderr, "error: " + run.error);
        return 1;
    }
    const LuaMacroOutcome& out = *run.outcome;
    for (const std::string& line : out.print_lines) write_line(stdout, line);
    std::fflush(stdout);
    recalc_all_sheets_keeping(wb, out.spill_writes);
    if (!out.chart_requests.empty())
        write_line(stderr, "note: " + std::to_string(out.chart_requests.size()) +
                               " add_chart request(s) skipped in headless mode");
    write_line(stderr, "ok: " + std::to_string(out.cells_set) + " cell(s) changed");
    return save_path ? save_after_cli_run(wb, workbook_path, *save_path) : 0;
}
