// bloomberg_window_requests.h: what the frame does with the market-data windows'
// reports once they are drawn.
#pragma once
#include <optional>
#include <string>

#include "bloomberg/bloomberg_windows.h"

struct Workbook;

// Submit: the trimmed keyword, none when blank. Insert: =BDP of the trimmed security
// and the mnemonic into the cursor cell, undoably. Returns the text to copy, if any.
std::optional<std::string> carry_out_field_search(Workbook& wb, bool submit, const std::optional<std::string>& insert,
                                                  std::optional<std::string> copy);

// Insert into the cursor cell, fill from it, scan the sheet, jump to a cell, in that order.
void carry_out_function_builder(Workbook& wb, const std::optional<std::string>& insert, bool fill, bool scan,
                                std::optional<std::pair<uint64_t, uint64_t>> go_to);
