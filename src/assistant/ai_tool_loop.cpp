// ai_tool_loop.cpp: what happens to a proposed run_lua call (run, declined or
// auto-run), the answer it gives the model, the selection text and the chat's
// step of the frame.
//
// Index:
//   result texts
//   run_ai_tool_call        a run_lua call with a deadline, through run_macro_with_undo
//   push_tool_result        the round limit and the stop note
//   selection_attachment_text
//   ai_chat_frame
#include "assistant/ai_chat.h"

#include "charts/macro_chart_request.h"
#include "formula/calc/recalc_edits.h"
#include "macros/lua_macro.h"
#include "macros/lua_macro_run.h"
#include "model/cell_budget.h"
#include "model/format/display_text.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "platform/clock.h"

// ---- result texts --------------------------------------------------------------------------

std::string ai_stop_note() {
    return "(Stopped after " + std::to_string(AI_ROUND_LIMIT) +
           " tool calls \xE2\x80\x94 ask me to continue if needed.)";
}

// With 3 cells set, undo kept, 1 chart and the printed lines a and b, this gives "OK — 3 cell(s)
// changed. 1 chart(s) added.", then "print() output:", a and b on lines of their own, with no
// final line feed.
std::string ai_tool_result_text(uint64_t cells_set, bool undoable, uint64_t charts,
                                const std::vector<std::string>& print_lines) {
    std::string text = "OK \xE2\x80\x94 " + std::to_string(cells_set) + " cell(s) changed.";
    if (!undoable && cells_set > 0) text += " (too large to undo)";
    if (charts > 0) text += " " + std::to_string(charts) + " chart(s) added.";
    if (!print_lines.empty()) {
        text += "\nprint() output:\n";
        for (size_t i = 0; i < print_lines.size(); i++) {
            if (i > 0) text += '\n';
            text += print_lines[i];
        }
    }
    return text;
}

// ---- the run ---------------------------------------------------------------------------------

static double g_tool_run_seconds = AI_TOOL_RUN_SECONDS;

// Zero or a negative number puts the default back, so a test can undo its own change.
void set_ai_tool_run_seconds_for_tests(double seconds) {
    g_tool_run_seconds = seconds > 0 ? seconds : AI_TOOL_RUN_SECONDS;
}

// Runs the script and answers the model once, with the error or the result text. Both ways out go
// through push_tool_result, which clears the pending call and may start the next request. `error`,
// `out` and `charts` live outside the callbacks because they are read after the run has ended.
void run_ai_tool_call(Workbook& wb, const ToolCall& call, const RepaintHandle& ctx) {
    // A model-written endless loop must not hold the window: the run has a
    // deadline, which the market-data waits move on (macros/lua_api_bloomberg.cpp).
    LuaRunLimits limits;
    limits.cell_budget = wb.cell_limit;
    // An absolute time on the monotonic clock, in nanoseconds: a limit of 2 seconds adds
    // 2,000,000,000. It is fixed before run_macro_with_undo is entered, so whatever that does
    // ahead of the script counts against it too.
    limits.deadline_ns = monotonic_ns() + (uint64_t)(g_tool_run_seconds * 1e9);
    std::string error;
    std::optional<LuaMacroOutcome> out;
    uint64_t charts = 0;
    MacroRunRecord run = run_macro_with_undo(wb, [&](Workbook& w, std::vector<CellKeySet>& written) -> MacroApplied {
        LuaMacroResult result = run_lua_macro(w.sheets, w.active_sheet, call.script, workbook_lua_providers(w), limits);
        if (!result.outcome) {
            error = std::move(result.error);
            return false;
        }
        // Moved to the outer variable because `result` ends with this callback, while the chart
        // callback and the result text still need the outcome.
        out = std::move(result.outcome);
        written = std::move(out->spill_writes);
        return {true, out->cells_set};
    }, [&](Workbook& w, std::vector<UndoEntry>* undo, std::optional<Selection> before) {
        // Dereferences `out`, so this callback depends on the script callback having succeeded
        // first.
        charts = add_requested_charts(w.sheets, out->chart_requests, undo, before);  // undone with the cells
    });
    // Here `out` is empty, so nothing below this branch may be reached without an applied run.
    if (!run.applied) {
        push_tool_result(wb.chat, ctx, call.id, "Lua error: " + error);
        return;
    }
    push_tool_result(wb.chat, ctx, call.id,
                     ai_tool_result_text(out->cells_set, !run.without_history, charts, out->print_lines));
}

// Closes one tool call: the result joins the history, the pending call is cleared and the round is
// counted. The id and the content are copied into the item before the reset, so a caller may pass
// references into chat.pending_call itself.
void push_tool_result(AiChatState& chat, const RepaintHandle& ctx, const std::string& tool_call_id,
                      const std::string& content) {
    ChatItem item;
    item.kind = ChatItemKind::ToolResult;
    item.tool_call_id = tool_call_id;
    item.text = content;
    chat.history.push_back(std::move(item));
    chat.pending_call.reset();
    chat.tool_rounds++;
    // The round was counted just above, so a count equal to the limit still starts a request. Past
    // it the stop note is added and no request goes out; the call already has its result in the
    // history by then.
    if (chat.tool_rounds <= AI_ROUND_LIMIT) {
        start_ai_request(chat, ctx);
        return;
    }
    ChatItem stop;
    stop.kind = ChatItemKind::Assistant;
    stop.text = ai_stop_note();
    chat.history.push_back(std::move(stop));
}

// ---- the selection text ------------------------------------------------------------------

static void append_address(std::string& out, uint64_t row, uint64_t col) {
    append_column_label(out, col);
    // Rows count from 0 in the grid and from 1 in an address, so row 4 is written as 5.
    out += std::to_string(row + 1);
}

// Gives no text without a sheet, without a selection, or when the active sheet's index is out of
// range. A selection over the size limit still gives a text, which names the range but holds no
// cells.
std::optional<std::string> selection_attachment_text(const Workbook& wb) {
    if (wb.sheets.empty() || !wb.selection || wb.active_sheet >= wb.sheets.size()) return std::nullopt;
    const Sheet& sheet = wb.sheets[wb.active_sheet];
    const Selection& s = *wb.selection;
    // The cursor may lie above or left of the anchor, so the corners are put in order first. Both
    // ends are included: rows 2 to 4 make 4 - 2 + 1 = 3 rows.
    uint64_t top = std::min(s.anchor_row, s.cursor_row), bottom = std::max(s.anchor_row, s.cursor_row);
    uint64_t left = std::min(s.anchor_col, s.cursor_col), right = std::max(s.anchor_col, s.cursor_col);
    uint64_t rows = bottom - top + 1, cols = right - left + 1;
    // Worksheet addresses: the grid origin added, as the model writes formulas with them.
    std::string range;
    append_address(range, top + sheet.origin_row, left + sheet.origin_col);
    range += ':';
    append_address(range, bottom + sheet.origin_row, right + sheet.origin_col);
    uint64_t cells = 0;
    // The product is checked for overflow, since a wrapped one could pass as small. 100 rows by 50
    // columns is exactly 5000 and is attached; one more row is refused.
    if (__builtin_mul_overflow(rows, cols, &cells) || cells > 5000)
        return "(Selection " + range + " is too large to attach \xE2\x80\x94 " + std::to_string(rows) + " rows \xC3\x97 " +
               std::to_string(cols) + " cols.)";
    std::string text = "Selected range " + range + " on sheet \"" + sheet.name + "\" (tab-separated, one row per line):\n";
    // These are grid positions, without the origin that the addresses above include.
    for (uint64_t r = top; r <= bottom; r++) {
        for (uint64_t c = left; c <= right; c++) {
            if (c > left) text += '\t';
            text += cell_display_text(cell_at(sheet, r, c));
        }
        text += '\n';
    }
    return text;
}

// ---- the frame's step -----------------------------------------------------------------------

void ai_chat_frame(Workbook& wb, const RepaintHandle& ctx, const AiChatHooks& hooks) {
    AiChatState& chat = wb.chat;
    // 1: the selection text is only read by Send, so it is built then: an idle
    // frame allocates nothing, and nothing between here and Send moves the selection.
    bool selection_ready = chat.panel_open && !wb.sheets.empty() && wb.selection;
    // Comes before step 3, so that a pending call it leaves in the chat can be auto-run in this
    // same frame.
    drain_ai_reply(chat);                                               // 2
    std::optional<ToolCall> to_run;                                     // 3
    if (chat.auto_run && chat.pending_call) {
        // Moving from an optional leaves it engaged, hence the reset. With the call gone from the
        // chat, the panel drawn next offers no Run or Skip for it.
        to_run = std::move(chat.pending_call);
        chat.pending_call.reset();
    }
    AiPanelReport report;                                               // 4
    // With the panel closed the report stays empty, yet auto-run from step 3 still goes ahead.
    if (chat.panel_open && hooks.panel) report = hooks.panel(wb);
    if (report.send)                                                    // 5
        send_ai_message(chat, chat.attach_selection && selection_ready ? selection_attachment_text(wb) : std::nullopt, ctx);
    if (report.decision) {                                              // 6
        if (report.decision->kind == ScriptDecision::Kind::Skip) {
            push_tool_result(chat, ctx, report.decision->call.id, AI_DECLINED_TEXT);
        } else {
            chat.pending_call.reset();
            // The decision holds its own copy of the call, so clearing the pending one first does
            // no harm.
            to_run = report.decision->call;
        }
    }
    // Last, so the script changes the workbook after the panel was drawn and the selection text
    // was built from it.
    if (to_run) run_ai_tool_call(wb, *to_run, ctx);                     // 7
}
