// python_tool_templates.cpp: the Python tools' names and their built-in texts.
#include "macros/python_tool_templates.h"

// Pairs each tool's gallery name with its script text in one list, built on the first call and
// shared by reference from then on.
std::string_view python_tool_black_scholes_text();
std::string_view python_tool_flight_fuel_text();

const std::vector<PythonToolTemplate>& python_tool_templates() {
    static const std::vector<PythonToolTemplate> tools = {
        {"Black-Scholes & Greeks (solve IV)", python_tool_black_scholes_text()},
        {"Flight fuel & CO\xE2\x82\x82 (OpenAP)", python_tool_flight_fuel_text()},
    };
    return tools;
}
