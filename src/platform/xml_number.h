// xml_number.h: numbers as the .xlsx writers put them into XML.
#pragma once
#include <string>

// The shortest decimal text that reads back as the same double, positional (no
// exponent), "-0" for negative zero. Callers decide what NaN and infinities become.
void append_xml_number(std::string& out, double v);
