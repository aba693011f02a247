// libFuzzer target: the compound-file and BIFF8 readers on arbitrary bytes, read both
// as a whole file and as a bare workbook stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "files/biff/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    std::string error;
    XlsReaderState state;
    if (open_xls_reader(state, bytes, error)) {
        for (const XlsxSheetMetadata& m : std::vector<XlsxSheetMetadata>(state.sheet_metadata)) {
            ValueRange v;
            FormulaRange f;
            read_xls_values(state, m.name, v, error);
            read_xls_formulas(state, m.name, f, error);
        }
    }
    XlsReaderState bare;
    bare.stream = *bytes;
    xls_read_globals(bare, error);
    ValueRange v;
    FormulaRange f;
    xls_read_sheet(bare, 0, &v, &f, error);
    return 0;
}
