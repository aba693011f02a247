/*
 * Reads the cursor cell's formatting for display and runs style edits on the selection. For font
 * and size the cell's own style wins, then the imported format, then a default. An edit travels as
 * a StyleEdit, whose kind decides which undoable function runs and which one of its value fields
 * is read.
 */
#include "ribbon/font_alignment.h"

#include <algorithm>
#include <cmath>

#include "model/format/cell_format.h"
#include "model/format/cell_style.h"
#include "model/range_edit.h"
#include "model/workbook.h"

CursorFormatting read_cursor_formatting(const Workbook& wb) {
    CursorFormatting out;
    CellStyle style = cursor_cell_style(wb);
    const CellFormat* imported = nullptr;
    // Without a selection or an active sheet, imported stays null and the fallbacks below skip it.
    if (wb.selection && wb.active_sheet < wb.sheets.size())
        imported = imported_cell_format(wb.sheets[wb.active_sheet], wb.selection->cursor_row, wb.selection->cursor_col);
    if (style.font_id) out.font_id = *style.font_id;
    else if (imported && imported->font_id) out.font_id = *imported->font_id;
    float pixels = DEFAULT_FONT_PIXELS;
    if (style.font_size) pixels = *style.font_size;
    else if (imported && imported->font_size) pixels = *imported->font_size;
    out.font_points = font_points_of_pixels(pixels);
    out.bold = style.bold;
    out.italic = style.italic;
    out.align = style.align ? *style.align : 3;
    return out;
}

int32_t saturating_i32(float v) {
    if (std::isnan(v)) return 0;
    // As a float this limit is 2147483648, so everything that passes both tests fits in an
    // int32_t. Casting a value outside the range would be undefined behaviour.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (int32_t)v;
}

int32_t font_points_of_pixels(float pixels) {
    // 16 pixels give 12 points, and the default 14.666667 gives 11.
    float points = pixels / PIXELS_PER_POINT;
    return saturating_i32(std::round(points));  // std::round takes halves away from zero
}

float pixels_of_font_points(float points) { return points * PIXELS_PER_POINT; }

void apply_style_edit_undoable(Workbook& wb, const StyleEdit& e) {
    switch (e.kind) {
    case StyleEditKind::Font: set_selection_font_undoable(wb, e.font_id); break;
    case StyleEditKind::Size: set_selection_font_size_undoable(wb, e.pixels); break;
    case StyleEditKind::Bold: set_selection_bold_undoable(wb, e.on); break;
    case StyleEditKind::Italic: set_selection_italic_undoable(wb, e.on); break;
    case StyleEditKind::Alignment: set_selection_alignment_undoable(wb, e.align); break;
    case StyleEditKind::Clear: clear_selection_formatting_undoable(wb); break;
    }
}

void pick_font_family(Workbook& wb, uint16_t font_id) {
    StyleEdit e;
    e.kind = StyleEditKind::Font;
    e.font_id = font_id;
    apply_style_edit_undoable(wb, e);
    // The search keeps each id in the list once, however often the family is picked.
    if (std::find(wb.used_font_ids.begin(), wb.used_font_ids.end(), font_id) == wb.used_font_ids.end())
        wb.used_font_ids.push_back(font_id);
}
