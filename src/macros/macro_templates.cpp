// macro_templates.cpp: new-macro starters, VS Code, and the template gallery.
//
// Index:
//   starters and create_macro_from_template
//   open_in_vscode
//   style presets, gallery, run_macro_template
#include "macros/macro_templates.h"

#include <thread>

#include "macros/lua_macro_run.h"
#include "macros/lua_model_templates.h"
#include "macros/python_macro_file.h"
#include "macros/python_tool_templates.h"
#include "model/workbook.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"

std::string_view macro_starter_lua_text();
std::string_view macro_starter_python_text();
std::string_view macro_stub_pyi_text();

// ---- Starters --------------------------------------------------------------------------

std::string_view macro_starter_text(bool is_python) {
    return is_python ? macro_starter_python_text() : macro_starter_lua_text();
}

std::string_view macro_stub_text() { return macro_stub_pyi_text(); }

void create_macro_from_template(Workbook& wb, bool is_python, const SaveFileDialog& dialog) {
    static const std::vector<FileDialogFilter> LUA = {{"Lua macro (*.zzz)", {"zzz"}}};
    static const std::vector<FileDialogFilter> PY = {{"Python macro (*.py)", {"py"}}};
    std::optional<std::filesystem::path> path = dialog(is_python ? PY : LUA, is_python ? "macro.py" : "macro.zzz");
    // Cancelled: nothing is written, and the last macro stays as it was.
    if (!path) return;
    // A set FileError means failure, so the condition is true when the write did not succeed.
    // Returning here keeps `last_macro_path` from naming a file that was never written.
    if (FileError error = write_file_atomically(*path, macro_starter_text(is_python))) {
        wb.error_notice = "Couldn't write " + path->string() + ": " + *error;
        return;
    }
    // The stub only helps the editor; a folder that refuses it keeps the macro.
    if (is_python) (void)write_file_atomically(path->parent_path() / "tessarolune.pyi", macro_stub_text());
    // The new file becomes the last macro without being run, so a re-run picks it up once the user
    // has edited it.
    wb.last_macro_path = *path;
    open_in_vscode(wb, *path);
}

// ---- VS Code ---------------------------------------------------------------------------

void open_in_vscode(Workbook& wb, const std::filesystem::path& path) {
    // An argument vector, so no character of the file name reaches a shell.
    ChildSpawn spawn;
    spawn.program = "code";
    spawn.args = {path.string()};
    // Nobody here reads the editor's output, so no pipes are made for it.
    spawn.pipe_output = false;
    ChildProcess child;
    // `spawn_child` answers with an error when it fails, so a true condition means that the editor
    // did not start and there is no child to reap.
    if (spawn_child(spawn, child)) {
        wb.error_notice = VSCODE_MISSING;
        return;
    }
    // Its outcome does not matter, but it must not stay a zombie.
    std::thread([child]() mutable {
        // The detached thread can outlive this function, so it works on its own copy of `child`
        // and its own error text, and touches nothing of the workbook. Waiting here instead would
        // hold up the caller until the command ends.
        std::string error;
        (void)reap_child(child, error);
    }).detach();
}

// ---- Gallery ---------------------------------------------------------------------------

const TemplateStylePreset TEMPLATE_STYLE_PRESETS[TEMPLATE_STYLE_PRESET_COUNT] = {
    {"Classic Blue", "#1F4E79", "#DDEBF7", "#1155CC",
     "STYLE = { accent = \"#1F4E79\", fill = \"#DDEBF7\", input = \"#1155CC\" }"},
    {"Forest", "#375623", "#E2EFDA", "#2E7D32",
     "STYLE = { accent = \"#375623\", fill = \"#E2EFDA\", input = \"#2E7D32\" }"},
    {"Slate", "#333F4F", "#D6DCE4", "#8497B0",
     "STYLE = { accent = \"#333F4F\", fill = \"#D6DCE4\", input = \"#8497B0\" }"},
    {"Amber", "#843C0C", "#FCE4D6", "#BF8F00",
     "STYLE = { accent = \"#843C0C\", fill = \"#FCE4D6\", input = \"#BF8F00\" }"},
    {"Plain", "", "", "", "STYLE = { plain = true }"},
};

const TemplateStylePreset& template_style_preset(uint32_t index) {
    // With 5 presets, index 2 gives Slate, while 7 fails the comparison and gives entry 4, Plain.
    // The index is unsigned, so there is no negative case to handle.
    return TEMPLATE_STYLE_PRESETS[index < TEMPLATE_STYLE_PRESET_COUNT ? index : TEMPLATE_STYLE_PRESET_COUNT - 1];
}

const std::vector<MacroTemplate>& macro_templates() {
    // The lambda runs once, on the first call, and later calls return the same list. The order of
    // the two loops is the gallery's order, with the flag telling `run_macro_template` which way
    // an entry runs.
    static const std::vector<MacroTemplate> list = [] {
        std::vector<MacroTemplate> all;
        for (const LuaModelTemplate& t : lua_model_templates()) all.push_back({t.name, t.source, false});
        for (const PythonToolTemplate& t : python_tool_templates()) all.push_back({t.name, t.source, true});
        return all;
    }();
    return list;
}

void run_macro_template(Workbook& wb, const std::string& name, bool is_python, std::string_view source) {
    if (is_python) {
        // Python only starts here and gets no style preset; its source goes on unchanged.
        start_python_macro(wb, name, source);
        return;
    }
    // Looked up at each run, so a changed preset applies to the next one, and an index out of
    // range falls back to Plain.
    const TemplateStylePreset& preset = template_style_preset(wb.template_style_preset);
    // This path does not set `last_macro_path`: after a Lua template, a re-run still repeats the
    // last macro file.
    run_lua_macro_with_undo(wb, name, assemble_lua_template(preset.style_line, source));
}
