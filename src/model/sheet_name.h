// sheet_name.h: sheet names are one name whatever the case of their ASCII letters, as
// saved files and formulas treat them.
#pragma once
#include <string_view>

bool same_sheet_name(std::string_view a, std::string_view b);
