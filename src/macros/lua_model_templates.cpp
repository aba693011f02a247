// lua_model_templates.cpp: the model texts compiled in from resources/lua/.
#include "macros/lua_model_templates.h"

std::string_view lua_style_lib_text();
std::string_view lua_model_dcf_valuation_text();
std::string_view lua_model_linear_regression_text();
std::string_view lua_model_ma_accretion_dilution_text();
std::string_view lua_model_merger_arb_spread_text();
std::string_view lua_model_black_scholes_text();

std::string_view lua_style_lib() { return lua_style_lib_text(); }

const std::vector<LuaModelTemplate>& lua_model_templates() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. The entries are views and copy no model text.
    static const std::vector<LuaModelTemplate> list = {
        {"DCF valuation", lua_model_dcf_valuation_text()},
        {"Linear regression", lua_model_linear_regression_text()},
        {"M&A accretion / dilution", lua_model_ma_accretion_dilution_text()},
        {"Merger arb spread", lua_model_merger_arb_spread_text()},
        {"Black-Scholes (formulas)", lua_model_black_scholes_text()},
    };
    return list;
}

std::string assemble_lua_template(std::string_view style_line, std::string_view model_source) {
    std::string script(style_line);
    // The line breaks keep the last token, or a trailing comment, of one part from running into
    // the next.
    script += '\n';
    script += lua_style_lib();
    script += '\n';
    script += model_source;
    return script;
}

std::string lua_headless_prelude() {
    std::string chunk(lua_style_lib());
    // The helpers become a chunk of their own, and this return hands its four values to the
    // `local` statement built below.
    chunk += "\nreturn sty, title, header, inputs\n";
    std::string line = "local sty, title, header, inputs = load(\"";
    for (char c : chunk) {
        // A raw line break would end the quoted Lua string and shift the script's line numbers, so
        // it is written as an escape. Likewise `"a"` becomes `\"a\"`; other bytes pass through
        // unchanged.
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else if (c == '"' || c == '\\') line += '\\', line += c;
        else line += c;
    }
    // The leading "=" makes Lua show the chunk name as plain "style" in messages. The final space
    // separates the call from the script's first token.
    line += "\", \"=style\")() ";
    return line;
}
