// xml_escape.h: text written into XML parts (the .xlsx writers and the chart export).
#pragma once
#include <string>
#include <string_view>

// Appends text with & < > " ' escaped, the C0 controls other than tab, LF, CR and
// U+FFFE, U+FFFF dropped, and bytes that are not UTF-8 replaced by U+FFFD.
void xml_escape_into(std::string_view text, std::string& out);
