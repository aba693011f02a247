// bloomberg_panels.h: the contents of the two market-data windows. The frame opens
// the window, prepares the look-ups (bloomberg/bloomberg_windows.h) and carries out
// what the content reports after drawing it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bloomberg/bloomberg_windows.h"
#include "model/state/bloomberg_windows_state.h"
#include "platform/gui/gui_host.h"

struct FieldSearchPanelReport {
    bool submit = false;                 // search for the typed keyword
    std::optional<std::string> insert;   // a mnemonic to insert as =BDP
    std::optional<std::string> copy;     // a text for the clipboard
};

// Edits the search text, the security and the option flag in place.
void bbg_field_search_panel(GuiHost& host, FieldSearchState& state, const std::optional<BloombergResult>& fields,
                            const BloombergPreviews& previews, FieldSearchPanelReport& report);

struct CellTarget {
    uint32_t row = 0, col = 0;
};

struct BuilderPanelReport {
    std::optional<std::string> insert;  // the formula text
    bool fill = false;                  // "Load from cell"
    bool scan = false;                  // "Check sheet"
    std::optional<CellTarget> go_to;    // a problem line clicked
};

// Edits the builder's fields in place; copies go straight to the host's clipboard output.
void bbg_function_builder(GuiHost& host, FunctionBuilderState& state, bool preview_allowed,
                          const std::optional<BloombergResult>& preview, const std::optional<BloombergResult>& search,
                          bool has_sheets, std::string_view target, BuilderPanelReport& report);
