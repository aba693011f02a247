// lua_model_templates.h: the built-in Lua models of the template gallery and
// the style helpers put before them (resources/lua/).
//
// A template runs as: the chosen preset's style line (it sets the global
// STYLE), a line break, the style helpers, a line break, the model. The
// helpers define ACCENT, ACCENT_FILL, INPUT and sty, title, header, inputs;
// under STYLE = { plain = true } sty styles nothing. A headless run reaches the
// helpers through lua_headless_prelude instead.
#pragma once
#include <string>
#include <string_view>
#include <vector>

struct LuaModelTemplate {
    std::string_view name;
    std::string_view source;
};

// The style helpers; the text begins and ends with a line break.
std::string_view lua_style_lib();
// "DCF valuation", "Linear regression", "M&A accretion / dilution",
// "Merger arb spread", "Black-Scholes (formulas)", in gallery order.
const std::vector<LuaModelTemplate>& lua_model_templates();
// The script a template run executes.
std::string assemble_lua_template(std::string_view style_line, std::string_view model_source);
// A headless --run puts this in front of its script so that a model file runs on its
// own: one line without a line break (the script's lines keep their numbers) that
// makes sty, title, header and inputs locals of the script, loaded from the style
// helpers as a chunk of their own; without a STYLE global they take the first preset's
// colours.
std::string lua_headless_prelude();
