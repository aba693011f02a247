/*
 * Answers every save with an error and no bytes, wording it differently for an empty workbook, and
 * returns sheet names unchanged, in order.
 */
#include "files/xlsx_package.h"

#include "model/sheet.h"

XlsxBytes write_xlsx_workbook(const std::vector<Sheet>& sheets, bool, std::optional<std::string_view>) {
    XlsxBytes out;
    if (sheets.empty()) out.error = "nothing to save (no sheets)";
    else out.error = "the .xlsx writer is not available yet";
    return out;
}

std::vector<std::string> final_sheet_names(const std::vector<Sheet>& sheets) {
    std::vector<std::string> v;
    for (const auto& s : sheets) v.push_back(s.name);
    return v;
}
