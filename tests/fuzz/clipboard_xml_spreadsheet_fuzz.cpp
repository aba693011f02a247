// Fuzz target: the "XML Spreadsheet" clipboard data (its formulas, R1C1 references
// converted to A1) another program put on the clipboard.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/clipboard/clipboard_formulas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    ClipboardFormulas f = read_xml_spreadsheet_formulas(xml);
    for (const ClipboardFormula& cf : f.formulas) convert_r1c1_formula(cf.text, (int64_t)cf.row, (int64_t)cf.col);
    convert_r1c1_formula(xml, 3, 5);
    return 0;
}
