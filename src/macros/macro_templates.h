// macro_templates.h: ready-made macro text: the new-macro starters written to a
// file the user picks (and opened in VS Code), and the template gallery's style
// presets, its seven entries and how one runs.
//
// Index:
//   macro_starter_text, macro_stub_text   resources/macros/
//   create_macro_from_template            save dialog, starter (and stub), last macro, VS Code
//   open_in_vscode, VSCODE_MISSING        "code" started with the path as its one argument
//   TemplateStylePreset, TEMPLATE_STYLE_PRESETS, template_style_preset
//   MacroTemplate, macro_templates        the gallery, Lua models first
//   run_macro_template                    Lua with the preset and style helpers; Python unchanged
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_dialog.h"

struct Workbook;

// The starter a new macro file begins with (Lua or Python).
std::string_view macro_starter_text(bool is_python);
// tessarolune.pyi, written beside a new Python macro for editor completion.
std::string_view macro_stub_text();

// Asks where to save, writes the starter over whatever is there, for Python
// also the stub beside it (a failure there is ignored), makes the file the last
// macro and opens it in VS Code. A cancelled dialog does nothing; a failed
// write sets the error notice "Couldn't write {path}: {reason}".
void create_macro_from_template(Workbook& wb, bool is_python, const SaveFileDialog& dialog);

inline constexpr const char* VSCODE_MISSING =
    "Couldn't launch VS Code \xE2\x80\x94 `code` isn't on PATH. In VS Code, run 'Shell Command: Install \"code\" "
    "command in PATH'.";
// Starts "code" from PATH with the path as its single argument, never through
// a shell, and reaps it in the background; VSCODE_MISSING when it cannot start.
void open_in_vscode(Workbook& wb, const std::filesystem::path& path);

struct TemplateStylePreset {
    const char* name;
    const char* accent;  // "#RRGGBB", or empty for Plain
    const char* fill;
    const char* input;
    const char* style_line;  // sets the global STYLE the style helpers read
};
inline constexpr int TEMPLATE_STYLE_PRESET_COUNT = 5;
extern const TemplateStylePreset TEMPLATE_STYLE_PRESETS[TEMPLATE_STYLE_PRESET_COUNT];
// The preset at an index, past the last acting as the last (Plain).
const TemplateStylePreset& template_style_preset(uint32_t index);

struct MacroTemplate {
    std::string_view name;
    std::string_view source;
    bool is_python = false;
};
// The five Lua models, then the two Python tools.
const std::vector<MacroTemplate>& macro_templates();

// Lua: the workbook's preset style line, a line feed, the style helpers, a line
// feed and the source, as one undoable run under `name`. Python: the source
// unchanged through the background runner.
void run_macro_template(Workbook& wb, const std::string& name, bool is_python, std::string_view source);
