// libFuzzer target: the .xlsb record readers and the formula decompiler on arbitrary
// bytes, which must fail cleanly and never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/biff/ptg_decompiler.h"
#include "files/biff/xlsb_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    XlsbReaderState state;
    xlsb_read_workbook_part(bytes, state, error);
    xlsb_read_styles_part(bytes, state, error);
    xlsb_read_strings_part(bytes, state, error);
    // A context with something in every table, so references and names resolve.
    state.formulas.sheet_names = {"Data", "My Sheet"};
    state.formulas.supbooks.resize(2);
    state.formulas.supbooks[0].self = true;
    state.formulas.supbooks[1].sheets = {"Other"};
    state.formulas.supbooks[1].names = {"EOMONTH"};
    state.formulas.extern_sheets = {{0, 0, 1}, {1, 0, 0}, {5, -1, 3}};
    state.formulas.names = {"Rate"};
    state.shared_strings = {"a"};
    state.cell_format_kinds = {0, 1, 2};
    ValueRange values;
    FormulaRange formulas;
    xlsb_read_sheet_part(state, bytes, &values, &formulas, error);
    for (BiffVersion v : {BiffVersion::Biff8, BiffVersion::Biff12}) {
        state.formulas.version = v;
        size_t half = size / 2;
        std::string out;
        decompile_biff_formula(state.formulas, bytes.substr(0, half), bytes.substr(half), 3, 3, out, error);
    }
    return 0;
}
