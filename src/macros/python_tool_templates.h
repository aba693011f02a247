// python_tool_templates.h: the template gallery's two Python tools
// (resources/python/). Each runs unchanged as a Python macro; its inline
// script header names the packages uv installs on first use.
#pragma once
#include <string_view>
#include <vector>

struct PythonToolTemplate {
    std::string_view name;
    std::string_view source;
};

// "Black-Scholes & Greeks (solve IV)" and "Flight fuel & CO₂ (OpenAP)", in gallery order.
const std::vector<PythonToolTemplate>& python_tool_templates();
