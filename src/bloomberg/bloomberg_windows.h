// bloomberg_windows.h: what the field-search window, the function builder and the
// ribbon's Bloomberg tab work out before drawing, apart from the drawing itself.
//
// Index:
//   BBG_EXAMPLE_SECURITY         the example equity security (hints, "Find Fields")
//   BloombergPreviews            previews by mnemonic, in the order of the field list
//   bbg_preview_status           what a preview shows: pending, no data, a value, an error
//   bbg_hide_empty_fields_filter the fields listed with "Hide fields with no data"
//   prepare_field_search         the Flds look-up, the settling of the security, previews
//   bbg_field_search_formula     =BDP("security","MNEMONIC") with both as string literals
//   prepare_function_builder     the search, the live check's settling and preview
//   bbg_cell_address             A1 text of a grid cell with the sheet's origin
//   bbg_target_cell              the cursor cell (grid 0, 0 without a selection)
//   BBG_PERIODICITIES, bbg_periodicity_label   the BDH drop-down's codes and texts
//   bbg_builder_formula          the builder's =BDP or =BDH text
//   fill_builder_from_cell_formula, bbg_scan_active_sheet
//   BloombergResultCounts, bbg_result_counts
//   bbg_open_field_search, bbg_open_function_builder   the Lookup group's clicks
//   bbg_refresh_now_click        empties the cache and recalculates the active sheet
//
// Every look-up is a cache read through bbg_cached_request: nothing here waits for
// the terminal. A security or field is only sent once its trimmed text has stayed the
// same for one frame, so typing sends nothing per keystroke.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bloomberg/bloomberg_client.h"
#include "model/state/bloomberg_windows_state.h"

struct Sheet;
struct Workbook;

// Ticker, market code, "Equity": the terminal's security syntax.
inline constexpr const char* BBG_EXAMPLE_SECURITY = "IBM US Equity";

struct BloombergPreview {
    std::string mnemonic;
    BloombergResult result;
};
using BloombergPreviews = std::vector<BloombergPreview>;
// The preview of a mnemonic; null when the list holds none.
const BloombergResult* bbg_find_preview(const BloombergPreviews& previews, std::string_view mnemonic);

enum class BloombergPreviewKind : uint8_t { Pending, NoData, Value, Error };
struct BloombergPreviewStatus {
    BloombergPreviewKind kind = BloombergPreviewKind::Pending;
    std::string text;  // Value: the display text; Error: the message
};
// Numbers as general number text; a blank text, tables, field lists and the error
// "no data" (any ASCII case) as no data.
BloombergPreviewStatus bbg_preview_status(const BloombergResult& result);
// The fields in order, less those whose preview shows no data while hiding is on.
std::vector<const BloombergFieldInfo*> bbg_hide_empty_fields_filter(bool hide_empty,
                                                                     const std::vector<BloombergFieldInfo>& fields,
                                                                     const BloombergPreviews& previews);

struct FieldSearchLookups {
    std::optional<BloombergResult> fields;  // none: no client or nothing submitted
    BloombergPreviews previews;             // empty unless the security is settled
    std::string security;                   // trimmed
    bool repaint = false;                   // the security changed this frame
};
// Before drawing the field-search window: updates the last security.
FieldSearchLookups prepare_field_search(Workbook& wb);

// The security (trimmed; "TICKER" when empty) and the mnemonic as literals, so a quote in
// either, or a security that looks like a cell address, still gives BDP of two texts.
std::string bbg_field_search_formula(std::string_view security, std::string_view mnemonic);

struct BuilderLookups {
    std::optional<BloombergResult> search;   // the builder's own field search
    bool preview_allowed = false;            // both parts set and neither a cell address
    std::optional<BloombergResult> preview;  // only once both parts are settled
    std::string target;                      // A1 text of the cell an insert goes to
    bool repaint = false;
};
// Before drawing the function builder: updates the last security and field.
BuilderLookups prepare_function_builder(Workbook& wb);

std::string bbg_cell_address(const Sheet& sheet, uint64_t row, uint64_t col);
std::pair<uint64_t, uint64_t> bbg_target_cell(const Workbook& wb);

struct BloombergPeriodicity {
    const char* code;   // as written into =BDH; "" is the terminal's default
    const char* label;  // what the drop-down shows for it
    bool offered;       // a choice of the list ("D" is only ever shown, when filled from a cell)
};
inline constexpr BloombergPeriodicity BBG_PERIODICITIES[] = {
    {"", "daily (default)", true}, {"D", "daily", false},         {"W", "weekly", true},  {"M", "monthly", true},
    {"Q", "quarterly", true},      {"S", "semi-annual", true},     {"Y", "yearly", true},
};
// The drop-down's text for a code; any code it does not know (a word filled from a
// cell, say) is shown as it is.
std::string_view bbg_periodicity_label(std::string_view code);

// =BDP(security,field), or =BDH(security,field,start,end[,periodicity]) with the
// periodicity only when it is not blank; each part through quote_formula_argument,
// so cell addresses stay bare and everything else is a string literal.
std::string bbg_builder_formula(const FunctionBuilderState& state);

// Copies the cursor cell's =BDP or =BDH arguments into the builder (BDP keeps the
// dates and the periodicity); false, and nothing changed, for any other cell.
bool fill_builder_from_cell_formula(Workbook& wb);
// "Check sheet": the active sheet's BDP and BDH formulas and their problems.
void bbg_scan_active_sheet(Workbook& wb);

struct BloombergResultCounts {
    uint64_t loaded = 0, pending = 0, errors = 0;
    bool live = false;  // the client's worker has the desktop library loaded
};
// One pass over the cache under its lock; field lists are not counted.
BloombergResultCounts bbg_result_counts(const BloombergClient* client);
// The Bloomberg tab's note under the counts: where the values come from, or that they
// cannot come yet.
const char* bbg_connection_note(const BloombergResultCounts& counts);

// "Find Fields": opens the window; a blank security gets the example security.
void bbg_open_field_search(Workbook& wb);
// "Function Builder": opens the window and fills it from the cursor cell; when that
// finds no formula and the builder's security is blank, takes the field search's.
void bbg_open_function_builder(Workbook& wb);
// "Refresh Now": every cached answer, error, pending mark and field list dropped under
// the cache lock (the map keeps its capacity), then the active sheet recalculated in
// full, also without a client, so its formulas ask again; other sheets ask again when the
// answers arrive (bbg_take_answers).
void bbg_refresh_now_click(Workbook& wb);
