// bloomberg_window_requests.cpp: the field search's and the builder's reports.
#include "app/bloomberg_window_requests.h"

#include "app/frame_edits.h"
#include "model/workbook.h"
#include "platform/unicode_space.h"

std::optional<std::string> carry_out_field_search(Workbook& wb, bool submit, const std::optional<std::string>& insert,
                                                  std::optional<std::string> copy) {
    FieldSearchState& st = wb.field_search;
    if (submit) {
        // q is a view into search_text, so the query takes its own copy.
        std::string_view q = trim_unicode_space(st.search_text);
        if (q.empty()) st.search_query.reset();
        else st.search_query = std::string(q);
    }
    // Without sheets there is no cell to insert into, so the request is dropped.
    if (insert && !wb.sheets.empty()) insert_bloomberg_formula(wb, bbg_field_search_formula(st.security, *insert));
    return copy;
}

// The order matters: fill reads the formula an insert in the same frame has just written, and the
// jump comes last so both still work on the old cursor cell.
void carry_out_function_builder(Workbook& wb, const std::optional<std::string>& insert, bool fill, bool scan,
                                std::optional<std::pair<uint64_t, uint64_t>> go_to) {
    if (insert && !wb.sheets.empty()) insert_bloomberg_formula(wb, *insert);
    if (fill) fill_builder_from_cell_formula(wb);
    if (scan) bbg_scan_active_sheet(wb);
    if (go_to) {
        // Start and end get the same cell, so just that one is selected.
        wb.selection = Selection{go_to->first, go_to->second, go_to->first, go_to->second};
        wb.request_scroll_to_cursor = true;
    }
}
