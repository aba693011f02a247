// chart_editor_panel.cpp: the "Chart" window's content.
//
// Index:
//   small controls     labels, hints, text fields, finite drags
//   chart_format_section
//   cell_linked_text_row, chart_title_link
//   chart_position_fields, percent_drag_row
//   chart_editor_panel
//
// Drag and number fields refuse values that are not finite (Ctrl+click typing
// accepts "inf" and "nan") and clamp typed values to their range.
#include "charts/gui/chart_editor_panel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "charts/chart_ops.h"
#include "model/sheet.h"
#include "platform/gui/ui_kit.h"

// Draws the chart editor anew each frame: controls show the chart's current values and write most
// edits straight back into it. Changes that need more than the chart, such as linking titles,
// applying a category range or deleting the chart, are only noted in ctx.requests for the caller
// to carry out. chart_editor_panel runs the format section, the position fields and then the
// series lists, and chart_editor_rows decides which rows suit the chart's kind. Small helpers wrap
// ImGui controls and report whether a value changed.
static constexpr ImU32 HINT = IM_COL32(0x66, 0x70, 0x85, 0xFF);
static constexpr ImU32 LINK = IM_COL32(0x11, 0x5E, 0x59, 0xFF);
// Offset at which the control of a labelled row starts, so the controls line up in one column.
static constexpr float LABEL_W = 92;

// Indexed by the number of a ChartKind and read up to CHART_KIND_COUNT, so order and length must
// follow that enum. The other name lists depend on their enums in the same way.
static const char* const KIND_NAMES[] = {"Column", "Bar",      "Line",  "Pie",   "Area", "Scatter",
                                         "Doughnut", "Radar", "Bubble", "Stock", "Combo"};
static const char* const PART_NAMES[] = {"Title", "Legend", "Plot area", "Whole chart"};
static const char* const LEGEND_NAMES[] = {"Right", "Left", "Top", "Bottom"};
static const char* const LABEL_NAMES[] = {"None", "Value", "Percentage", "Category"};
static const char* const GROUPING_NAMES[] = {"Clustered", "Stacked", "100% Stacked"};
static const char* const COMBO_NAMES[] = {"Column", "Line", "Area"};

// ---- small controls ----------------------------------------------------------------------

static void hint(GuiHost& host, const char* text) { ui_sized_label(host, text, 11, HINT); }

static void row_label(GuiHost& host, const char* text) {
    // Lowers the text to the baseline of the framed control that follows on the same line.
    ImGui::AlignTextToFramePadding();
    ui_label(host, text);
    ImGui::SameLine(LABEL_W);
}

// Ends a group begun with ImGui::BeginGroup and frames it.
static void end_framed_group() {
    ImGui::EndGroup();
    // After EndGroup the whole group counts as the last item, so these give its bounding box. No
    // other item may come in between.
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - 4, a.y - 4), ImVec2(b.x + 4, b.y + 4),
                                        ImGui::GetColorU32(ImGuiCol_Border), 4);
    ImGui::Dummy(ImVec2(0, 2));
}

static void heading(GuiHost& host, const char* text) {
    ImGui::Spacing();
    ui_label(host, text);
}

// A combo over a list of names; true when `index` changed.
static bool list_combo(GuiHost& host, const char* id, const char* const* names, int count, int& index,
                       float width = 0) {
    if (width > 0) ImGui::SetNextItemWidth(width);
    bool changed = false;
    // An index outside the list shows the first name but is left as it is until the user picks
    // something.
    int shown = index >= 0 && index < count ? index : 0;
    if (ui_begin_combo(host, id, names[shown])) {
        for (int i = 0; i < count; ++i) {
            ImGui::PushID(i);
            if (ui_selectable(host, names[i], i == shown)) {
                // Compared with the real index, not the shown one. With index 7 in a list of
                // three, picking the first entry counts as a change and repairs the index.
                changed = i != index;
                index = i;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// ImGui's resize callback: the field's string grows (or shrinks) to what it holds.
static int resize_field_text(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        std::string* s = static_cast<std::string*>(data->UserData);
        // Resizing can move the string's storage, so ImGui must be given the new pointer.
        // BufTextLen leaves out the closing zero, which the string keeps by itself.
        s->resize((size_t)data->BufTextLen);
        data->Buf = s->data();
    }
    return 0;
}

// A one-line field on a text of any length; true when edited.
static bool text_field(GuiHost& host, const char* id, std::string& text, float width, const char* hint_text,
                       bool* entered = nullptr) {
    // One buffer for every field, kept between frames: no allocation once it is large enough.
    static std::string buffer;
    // Refilled from the caller's text on each call, so fields can share the buffer: nothing in it
    // has to last until the next field.
    buffer.assign(text);
    if (width > 0) ImGui::SetNextItemWidth(width);
    const ImGuiInputTextFlags grows = ImGuiInputTextFlags_CallbackResize;
    // The size passed is the capacity plus one for the closing zero. Text that needs more room
    // goes through resize_field_text.
    bool changed = hint_text ? ImGui::InputTextWithHint(id, hint_text, buffer.data(), buffer.capacity() + 1, grows,
                                                        resize_field_text, &buffer)
                             : ImGui::InputText(id, buffer.data(), buffer.capacity() + 1, grows, resize_field_text, &buffer);
    // Enter closes a one-line field, so losing focus while Enter is pressed means the text was
    // confirmed; clicking elsewhere does not count. This asks about the last item, so it must
    // directly follow the input call.
    if (entered) *entered = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter));
    ui_record_item(host, GuiWidgetKind::Label, id, changed, false, hint_text);
    if (changed) text = buffer;
    return changed;
}

static bool optional_text_field(GuiHost& host, const char* id, std::optional<std::string>& value, float width,
                                const char* hint_text) {
    // An absent text is edited as an empty one. The optional is rewritten only after an edit, so
    // merely showing the field never makes an absent text present.
    std::string text = value.value_or(std::string());
    if (!text_field(host, id, text, width, hint_text)) return false;
    value = chart_optional_text(text);
    return true;
}

// A drag on a float; the old value stays when the new one is not finite.
static bool finite_drag(GuiHost& host, const char* id, float& value, float speed, float min, float max,
                        const char* format) {
    // ImGui edits a copy, so a refused value never reaches the caller.
    float v = value;
    // An empty range, min not below max, means no limits, so there is nothing to clamp to.
    ImGuiSliderFlags flags = min < max ? ImGuiSliderFlags_AlwaysClamp : ImGuiSliderFlags_None;
    bool changed = ImGui::DragFloat(id, &v, speed, min, max, format, flags);
    ui_record_item(host, GuiWidgetKind::Label, id, changed);
    if (!changed || !std::isfinite(v)) return false;
    value = v;
    return true;
}

static bool finite_drag_double(GuiHost& host, const char* id, double& value) {
    double v = value;
    // The two null pointers leave the drag without limits; an axis bound may be any finite number.
    bool changed = ImGui::DragScalar(id, ImGuiDataType_Double, &v, 1.0f, nullptr, nullptr, "%.3f");
    ui_record_item(host, GuiWidgetKind::Label, id, changed);
    if (!changed || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// "Y min" / "Y max": a check box making the bound present, then its drag field.
static void axis_bound_row(GuiHost& host, const char* label, std::optional<double>& bound, double start) {
    ImGui::PushID(label);
    row_label(host, label);
    bool on = bound.has_value();
    // Ticking the box stores the start value and unticking discards the bound, so a typed number
    // is not remembered. The test below then shows or hides the field in the same frame.
    if (ui_checkbox(host, "##on", &on)) bound = on ? std::optional<double>(start) : std::nullopt;
    if (bound) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-1);
        double v = *bound;
        if (finite_drag_double(host, "##value", v)) bound = v;
    }
    ImGui::PopID();
}

// ---- format section ------------------------------------------------------------------------

void chart_format_section(GuiHost& host, ChartEditorContext& ctx) {
    Chart& chart = *ctx.chart;
    row_label(host, "Type");
    int kind = (int)chart.kind;
    if (list_combo(host, "##type", KIND_NAMES, CHART_KIND_COUNT, kind, -1)) chart.kind = ChartKind(kind);
    // Read after the type list, so a newly picked kind gets its own rows in this frame already.
    ChartEditorRows rows = chart_editor_rows(chart);

    cell_linked_text_row(host, ctx, "Title", 0);

    heading(host, "Legend");
    ui_checkbox(host, "Show legend", &chart.show_legend);
    if (chart.show_legend) {
        row_label(host, "Legend pos");
        int pos = chart.legend_position;
        if (list_combo(host, "##legend", LEGEND_NAMES, 4, pos, -1)) chart.legend_position = LegendPosition(pos);
    }
    row_label(host, "Labels");
    int labels = (int)chart.data_labels;
    if (list_combo(host, "##labels", LABEL_NAMES, 4, labels, -1)) chart.data_labels = ChartDataLabels(labels);
    if (rows.stacking) {
        row_label(host, "Stacking");
        int g = (int)chart.grouping;
        if (list_combo(host, "##stacking", GROUPING_NAMES, 3, g, -1)) chart.grouping = ChartGrouping(g);
    }
    if (rows.smooth) {
        heading(host, "Line");
        ui_checkbox(host, "Smooth", &chart.smooth);
    }
    if (rows.hole) {
        row_label(host, "Hole");
        // The slider works on an int while the chart stores a uint8_t, so the value makes a round
        // trip through a local copy. The clamp flag holds typed numbers to 10 to 90 as well.
        int hole = chart.doughnut_hole;
        ImGui::SetNextItemWidth(-1);
        bool changed = ImGui::SliderInt("##hole", &hole, 10, 90, "%d%%", ImGuiSliderFlags_AlwaysClamp);
        ui_record_item(host, GuiWidgetKind::Label, "##hole", changed);
        if (changed) chart.doughnut_hole = (uint8_t)(hole < 0 ? 0 : hole > 255 ? 255 : hole);
    }
    if (rows.radar_filled) {
        heading(host, "Radar");
        ui_checkbox(host, "Filled", &chart.radar_filled);
    }
    if (rows.markers) {
        heading(host, "Markers");
        ui_checkbox(host, "Show point markers", &chart.show_markers);
    }
    if (rows.value_axis) {
        heading(host, "Gridlines");
        ui_checkbox(host, "Value-axis gridlines", &chart.value_gridlines);
        cell_linked_text_row(host, ctx, "X title", 1);
        cell_linked_text_row(host, ctx, "Y title", 2);
        axis_bound_row(host, "Y min", chart.value_axis_min, 0);
        // The first maximum is worked out from the chart, whereas the minimum starts at 0.
        axis_bound_row(host, "Y max", chart.value_axis_max, chart_value_axis_max_start(chart));
        row_label(host, "Number fmt");
        optional_text_field(host, "##numfmt", chart.value_number_format, 96, "e.g. 0.0% or #,##0");
    }
    if (rows.y2_title) cell_linked_text_row(host, ctx, "Y2 title", 3);

    heading(host, "Data");
    std::string data = chart_editor_data_line(chart);
    ui_label(host, data);

    heading(host, "X-axis");
    std::string current = chart_categories_hint(*ctx.sheet, chart);
    hint(host, current.c_str());
    bool entered = false;
    // Typing changes only the panel's own text. The chart keeps its categories until the request
    // below is raised.
    text_field(host, "##categories", *ctx.category_range_text, 96, "e.g. A2:A25", &entered);
    ImGui::SameLine();
    // The button call comes first in the condition, so it is drawn even in the frame where Enter
    // was pressed.
    if (ui_button(host, "Apply") || entered) ctx.requests->apply_category_range = true;
    if (ui_button(host, "Use selection", "Fill from the cells selected on the sheet, and apply", ctx.has_last_selection))
        ctx.requests->fill_from_selection = true;
    // Shown only while the chart has a category range of its own to drop.
    if (chart.category_range) {
        ImGui::SameLine();
        if (ui_button(host, "Reset")) ctx.requests->reset_categories = true;
    }
}

// ---- linked titles ---------------------------------------------------------------------------

static std::optional<std::string>& title_text(Chart& chart, uint8_t title) {
    // Title numbers: 1 is the X axis, 2 the Y axis, 3 the second Y axis, and 0 or any other number
    // the chart itself. title_link must use the same numbering, or a row would show one title and
    // link another.
    switch (title) {
        case 1: return chart.x_axis_title;
        case 2: return chart.y_axis_title;
        case 3: return chart.y2_axis_title;
        default: return chart.title;
    }
}

static std::optional<ChartRange>& title_link(Chart& chart, uint8_t title) {
    switch (title) {
        case 1: return chart.x_axis_title_link;
        case 2: return chart.y_axis_title_link;
        case 3: return chart.y2_axis_title_link;
        default: return chart.title_link;
    }
}

void chart_title_link(GuiHost& host, ChartEditorContext& ctx, uint8_t title) {
    Chart& chart = *ctx.chart;
    std::optional<ChartRange>& link = title_link(chart, title);
    // A linked title shows its cell address instead of a text field, so its text can't be edited
    // here until it is unlinked.
    if (link) {
        std::string shown = "= " + chart_range_address(*ctx.sheet, *link);
        ui_label(host, shown, LINK);
        ImGui::SameLine();
        // A request without a cell means unlink; the one below carries a cell and means link.
        if (ui_button(host, "Unlink", "Stop tracking the cell")) ctx.requests->title_request = ChartTitleRequest{title, {}};
        return;
    }
    // Room kept for the link button, so that the field and the button fit on one line.
    float button_w = ImGui::GetFrameHeight() + 8;
    optional_text_field(host, "##text", title_text(chart, title), ImGui::GetContentRegionAvail().x - button_w, nullptr);
    ImGui::SameLine();
    bool can_link = ctx.selection_cell.has_value();
    // can_link is tested again after the click because a request without a cell would be read as
    // an unlink.
    if (ui_button(host, "\xF0\x9F\x94\x97", "Link to the selected cell (updates live)", can_link) && can_link)
        ctx.requests->title_request = ChartTitleRequest{title, ctx.selection_cell};
}

void cell_linked_text_row(GuiHost& host, ChartEditorContext& ctx, const char* label, uint8_t title) {
    // The title rows all use the same inner ids, such as "##text". The label on the id stack keeps
    // them apart.
    ImGui::PushID(label);
    row_label(host, label);
    chart_title_link(host, ctx, title);
    ImGui::PopID();
}

// ---- position fields -------------------------------------------------------------------------

bool percent_drag_row(GuiHost& host, const char* label, float& fraction, float min_percent, float max_percent) {
    ImGui::PushID(label);
    row_label(host, label);
    float percent = fraction * 100;
    ImGui::SetNextItemWidth(-1);
    bool changed = finite_drag(host, "##drag", percent, 0.5f, min_percent, max_percent, "%.1f%%");
    // Written back only after a change; converting to percent and back on each frame could shift
    // the stored fraction slightly. Dragging 40.0% to 42.5% stores 0.425.
    if (changed) fraction = percent / 100;
    ImGui::PopID();
    return changed;
}

static void point_rows(GuiHost& host, std::optional<ChartPoint>& offset, float default_x, float default_y,
                       float& scale) {
    // Without an offset the rows show the given default position. It is stored only once X or Y is
    // edited, and then both coordinates are kept.
    ChartPoint p = offset.value_or(ChartPoint{default_x, default_y});
    bool changed = percent_drag_row(host, "X", p.x, 0, 100);
    // The |= operator still runs its right side when X has changed. With || the Y row would vanish
    // for that frame.
    changed |= percent_drag_row(host, "Y", p.y, 0, 100);
    if (changed) offset = p;
    row_label(host, "Size");
    // A scale of 1 shows as 100%, and the limits allow 0.4 to 4.
    float percent = scale * 100;
    ImGui::SetNextItemWidth(-1);
    if (finite_drag(host, "##size", percent, 1, 40, 400, "%.0f%%")) scale = percent / 100;
}

void chart_position_fields(GuiHost& host, ChartEditorContext& ctx) {
    Chart& chart = *ctx.chart;
    switch (ctx.part) {
        case CHART_PART_TITLE: point_rows(host, chart.title_offset, 0.40f, 0.02f, chart.title_scale); break;
        case CHART_PART_LEGEND: point_rows(host, chart.legend_offset, 0.40f, 0.90f, chart.legend_scale); break;
        case CHART_PART_PLOT_AREA: {
            ChartRect r = chart.plot_area.value_or(ChartRect{0.10f, 0.08f, 0.95f, 0.88f});
            // The rectangle is edited as a corner and a size, so changing X moves the plot area
            // without resizing it. From the default, X at 5% gives x0 = 0.05 and, with the width
            // still 85%, x1 = 0.90.
            float x = r.x0, y = r.y0, w = r.x1 - r.x0, h = r.y1 - r.y0;
            bool changed = percent_drag_row(host, "X", x, 0, 95);
            changed |= percent_drag_row(host, "Y", y, 0, 95);
            changed |= percent_drag_row(host, "Width", w, 5, 100);
            changed |= percent_drag_row(host, "Height", h, 5, 100);
            if (changed) chart.plot_area = ChartRect{x, y, x + w, y + h};
            break;
        }
        // The whole chart is sized in pixels, not in fractions. Only the right and bottom edges
        // move; the top-left corner stays where it is.
        default: {
            float w = chart.rect.x1 - chart.rect.x0, h = chart.rect.y1 - chart.rect.y0;
            row_label(host, "Width");
            ImGui::SetNextItemWidth(-1);
            if (finite_drag(host, "##width", w, 1, 120, 2400, "%.0f px")) chart.rect.x1 = chart.rect.x0 + w;
            row_label(host, "Height");
            ImGui::SetNextItemWidth(-1);
            if (finite_drag(host, "##height", h, 1, 80, 2000, "%.0f px")) chart.rect.y1 = chart.rect.y0 + h;
            break;
        }
    }
}

// ---- the panel -------------------------------------------------------------------------------

static void series_label(GuiHost& host, const ChartSeries& s, size_t i) {
    // Large enough for any index: 7 characters of text, up to 20 digits and the closing zero make
    // 28.
    char fallback[32];
    snprintf(fallback, sizeof fallback, "Series %zu", i + 1);
    ui_label(host, s.name.empty() ? std::string_view(fallback) : std::string_view(s.name));
}

static void series_colour_rows(GuiHost& host, Chart& chart) {
    for (size_t i = 0; i < chart.series.size(); ++i) {
        ChartSeries& s = chart.series[i];
        // The rows repeat the same control ids, so the series number has to tell them apart.
        ImGui::PushID((int)i);
        Rgba c = chart_series_colour(chart, i);
        float rgb[3] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
        bool changed = ImGui::ColorEdit3("##colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel);
        ui_record_item(host, GuiWidgetKind::Button, "##colour", changed);
        // The series gets a colour of its own only on an edit; until then it goes on using what
        // chart_series_colour returns.
        if (changed) {
            auto byte = [](float f) { return (uint8_t)std::lround((f < 0 ? 0 : f > 1 ? 1 : f) * 255); };
            // Stored fully opaque, where premultiplied and straight colours are the same, so the
            // picked channels need no conversion.
            s.colour = Rgba{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255};
        }
        // The reset button exists only for a series with its own colour, and clearing it brings
        // the default back.
        if (s.colour) {
            ImGui::SameLine();
            if (ui_button(host, "\xE2\x86\xBA", "Reset to default colour")) s.colour.reset();
        }
        ImGui::SameLine();
        series_label(host, s, i);
        ImGui::PopID();
    }
}

static void combo_series_rows(GuiHost& host, Chart& chart) {
    for (size_t i = 0; i < chart.series.size(); ++i) {
        ChartSeries& s = chart.series[i];
        ImGui::PushID((int)i);
        // Chart (3) draws as columns inside a combo, so it shows, and is kept, as Column.
        int kind = s.combo_kind == ComboSeriesKind::Chart ? 0 : (int)s.combo_kind;
        list_combo(host, "##kind", COMBO_NAMES, 3, kind, 78);
        // Assigned on each frame, whether or not the list was used.
        s.combo_kind = ComboSeriesKind(kind);
        ImGui::SameLine();
        ui_checkbox(host, "2nd axis", &s.secondary_axis);
        ImGui::SameLine();
        series_label(host, s, i);
        ImGui::PopID();
    }
}

void chart_editor_panel(GuiHost& host, ChartEditorContext& ctx) {
    Chart& chart = *ctx.chart;
    // The light style's white fields and check boxes vanish on the window's white.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0xE4, 0xE7, 0xEC, 0xFF));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0xD9, 0xDD, 0xE3, 0xFF));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0xCD, 0xD2, 0xDA, 0xFF));
    ImGui::BeginGroup();
    chart_format_section(host, ctx);
    end_framed_group();

    ImGui::Separator();
    ui_label(host, "Layout");
    ImGui::SameLine();
    // A part number past the last name reads as the whole chart, which matches the default case in
    // chart_position_fields.
    ui_label(host, PART_NAMES[ctx.part <= CHART_PART_WHOLE ? ctx.part : CHART_PART_WHOLE], HINT);
    hint(host, "Click a part on the chart to edit it here.");
    ImGui::BeginGroup();
    chart_position_fields(host, ctx);
    // Applied at once and not through a request, since it touches nothing but this chart.
    if (ui_button(host, "Reset layout")) reset_chart_part_layout(chart, ctx.part);
    end_framed_group();

    // Asked again here because the format section above may have changed the chart's kind in this
    // frame.
    ChartEditorRows rows = chart_editor_rows(chart);
    if (rows.series_colours) {
        ImGui::Separator();
        ui_label(host, "Series colours");
        // Both series lists push plain series numbers, so each needs an outer id of its own.
        ImGui::PushID("colours");
        series_colour_rows(host, chart);
        ImGui::PopID();
    }
    if (rows.combo_series) {
        ImGui::Separator();
        ui_label(host, "Combo series");
        ImGui::PushID("combo");
        combo_series_rows(host, chart);
        ImGui::PopID();
    }
    ImGui::Separator();
    // Only a flag is set: the chart belongs to the caller, and references to it are still held
    // while the panel is being drawn.
    if (ui_button(host, "Delete chart")) ctx.requests->delete_chart = true;
    ImGui::Dummy(ImVec2(0, 8));
    hint(host, "Drag to move \xC2\xB7 drag any edge or corner to resize");
    // Must match the three colours pushed at the top, or the style would leak into other windows.
    ImGui::PopStyleColor(3);
}
