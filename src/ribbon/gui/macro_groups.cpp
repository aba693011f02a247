// macro_groups.cpp: the macro groups of the Formulas and Developer tabs.
//
// Index:
//   lua_macro_buttons        Formulas "Macros": run a Lua file, run the last macro
//   embedded_macro_buttons   "In workbook" of both tabs: embed, run the embedded macro
//   python_macro_buttons     Developer "Run": Lua, Python, cancel, run last
//   macro_template_buttons   Developer "New": starters and VS Code
//   hot_reload_toggle        Developer "Watch"
//
// Hover texts show on enabled buttons only, except "Run embedded"'s reason.
#include "macros/lua_macro_run.h"
#include "macros/macro_templates.h"
#include "macros/python_macro_file.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/gui/ribbon_groups.h"

// Draws the rows that run, embed, create and watch macros, and hands each click straight to the
// macro functions with the workbook. Three pieces of workbook state steer them: last_macro_path
// enables re-running, opening in the editor and hot reload, embedded_macro enables "Run embedded",
// and python_run brings up "Cancel". Actions that need a file receive the open or save dialog to
// use, not a path chosen here. Each row has to pop the item spacing it pushes.
static bool button(GuiHost& host, const char* label, const char* hover, bool enabled = true) {
    return ui_button(host, label, enabled ? hover : nullptr, enabled);
}

// Shared by the Formulas and Developer rows, whose buttons both call rerun_last_macro.
static const char* const RUN_LAST = "Run last";

void lua_macro_buttons(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    // Read before the buttons, so a macro picked in this call enables "Run last" only on the next
    // one.
    bool has_last = wb.last_macro_path.has_value();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    if (button(host, "\xE2\x97\x86  Run Lua\xE2\x80\xA6", "Run a .zzz Lua macro against this workbook"))
        run_lua_macro_dialog(wb, file_dialogs().open);
    ImGui::SameLine();
    // By extension, as the Developer tab's: a .py last macro never runs as Lua.
    if (button(host, RUN_LAST, "Re-run the most recent .zzz macro", has_last)) rerun_last_macro(wb);
    ImGui::PopStyleVar();
}

void embedded_macro_buttons(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    bool has_embedded = wb.embedded_macro.has_value();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    if (button(host, "Embed\xE2\x80\xA6", "Attach a .zzz to this workbook so it saves with the file"))
        embed_lua_macro(wb, file_dialogs().open);
    ImGui::SameLine();
    // Goes past the local button helper, which would drop the hover text while disabled, just when
    // the reason is wanted.
    if (ui_button(host, "Run embedded",
                  has_embedded ? "Run the macro saved in this workbook" : "This workbook has no embedded macro",
                  has_embedded)) {
        // A copy, because the run also receives the workbook: references into embedded_macro would
        // dangle if it were replaced or cleared meanwhile. The dereference relies on a disabled
        // button not reporting a click.
        EmbeddedMacro macro = *wb.embedded_macro;
        run_lua_macro_with_undo(wb, macro.name, macro.text);
    }
    ImGui::PopStyleVar();
}

void python_macro_buttons(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    bool has_last = wb.last_macro_path.has_value();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    if (button(host, "\xE2\x97\x86  Run Lua\xE2\x80\xA6", "Run a .zzz Lua macro (sandboxed) against this workbook"))
        run_lua_macro_dialog(wb, file_dialogs().open);
    ImGui::SameLine();
    if (button(host, "\xF0\x9F\x90\x8D  Run Python\xE2\x80\xA6",
               "Run a .py Python macro (unsandboxed, via uv) against this workbook"))
        run_python_macro_dialog(wb, file_dialogs().open);
    // Tested after the Run Python click has been handled, so unlike has_last it reflects what that
    // click changed. While a run exists, the extra button pushes "Run last" to the right.
    if (wb.python_run) {
        ImGui::SameLine();
        if (button(host, "\xE2\x8F\xB9  Cancel", "Stop the running Python macro")) cancel_python_macro(wb);
    }
    ImGui::SameLine();
    if (button(host, RUN_LAST, "Re-run the most recent macro (.zzz or .py)", has_last)) rerun_last_macro(wb);
    ImGui::PopStyleVar();
}

void macro_template_buttons(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    bool has_last = wb.last_macro_path.has_value();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    // The flag picks the language: false here for Lua, true below for Python.
    if (button(host, "New Lua\xE2\x80\xA6", "Create a .zzz macro from a template and open it in VS Code"))
        create_macro_from_template(wb, false, file_dialogs().save);
    ImGui::SameLine();
    if (button(host, "New Python\xE2\x80\xA6", "Create a .py macro from a template and open it in VS Code"))
        create_macro_from_template(wb, true, file_dialogs().save);
    ImGui::SameLine();
    if (button(host, "Open in VS Code", "Open the most recent macro in VS Code", has_last)) {
        // Copied for the same reason as the embedded macro: the callee gets the workbook that owns
        // the path and could reassign it.
        std::filesystem::path path = *wb.last_macro_path;
        open_in_vscode(wb, path);
    }
    ImGui::PopStyleVar();
}

void hot_reload_toggle(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    bool has_last = wb.last_macro_path.has_value();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    // The highlight follows hot_reload alone, while has_last decides only whether the toggle can
    // be clicked and has a hover text. The click asks the setter for the opposite state and does
    // not write the flag here.
    if (ui_selectable(host, "\xF0\x9F\x94\x81  Hot reload", wb.hot_reload, has_last,
                      has_last ? "Re-run the last macro automatically whenever its file is saved \xE2\x80\x94 edit it "
                                 "in VS Code, Ctrl+S, watch the sheet update"
                               : nullptr))
        set_macro_hot_reload(wb, !wb.hot_reload);
    ImGui::PopStyleVar();
}
