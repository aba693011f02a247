// Fuzz target: tokenizer, parser and the address helpers over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formula/parse/ast.h"
#include "formula/parse/tokens.h"

// Passes one text to each parser in turn, parsing it a second time with function prefixes
// stripped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tokenize_formula(text);
    parse_formula(text);
    std::string stripped = strip_function_prefixes(text);
    parse_formula(stripped);
    parse_a1_cell(text);
    parse_a1_range(text);
    is_a1_reference(text);
    quote_formula_argument(text);
    size_t pos = 0;
    scan_cell_reference(text, pos);
    // Starts at offsets 0 to 3, never past the end; the last argument is negative for inputs under
    // two bytes.
    for (size_t start = 0; start <= size && start < 4; ++start) parse_r1c1_part(text, size, start, (int64_t)size - 2);
    return 0;
}
