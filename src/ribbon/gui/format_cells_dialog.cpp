// format_cells_dialog.cpp: the content of the "Format Cells" window; the frame
// opens the window and runs OK's apply. The rules are ribbon/format_cells.h's.
//
// Index:
//   format_cells_number_tab   the category list and the category's details
//   format_cells_sample_row   "Sample:" and the sample text
//   format_cells_buttons      "OK", "Cancel"
//   format_cells_dialog       the three rows between separators
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>

#include "grid/grid_colours.h"
#include "model/workbook.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/format_cells.h"
#include "ribbon/gui/ribbon_frame.h"

static constexpr float DETAILS_WIDTH = 260;

static ImU32 weak_colour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

static void pattern_list(GuiHost& host, const char* const* patterns, int count, std::string& chosen) {
    for (int i = 0; i < count; i++) {
        ImGui::PushID(i);
        if (ui_selectable(host, patterns[i], chosen == patterns[i], true, nullptr, DETAILS_WIDTH)) chosen = patterns[i];
        ImGui::PopID();
    }
}

static void format_cells_number_tab(GuiHost& host, FormatCellsDialog& d) {
    ImGui::BeginGroup();
    ui_label(host, "Category", weak_colour());
    for (uint8_t c = 0; c < (uint8_t)IM_ARRAYSIZE(FORMAT_CATEGORY_LABELS); c++)
        if (ui_selectable(host, FORMAT_CATEGORY_LABELS[c], d.category == c, true, nullptr, 110)) d.category = c;
    ImGui::EndGroup();
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();

    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(DETAILS_WIDTH, 0));  // the column keeps its width whatever it holds
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + DETAILS_WIDTH);
    switch (d.category) {
    case FORMAT_CATEGORY_NUMBER:
    case FORMAT_CATEGORY_PERCENTAGE: {
        int decimals = d.decimals;
        ImGui::SetNextItemWidth(DETAILS_WIDTH - 110);
        ImGui::SliderInt("Decimal places", &decimals, 0, FORMAT_CELLS_MAX_DECIMALS, "%d", ImGuiSliderFlags_AlwaysClamp);
        ui_record_item(host, GuiWidgetKind::Label, "Decimal places", false);
        if (decimals < 0) decimals = 0;
        if (decimals > FORMAT_CELLS_MAX_DECIMALS) decimals = FORMAT_CELLS_MAX_DECIMALS;
        d.decimals = (uint8_t)decimals;
        ui_checkbox(host, "Use 1000 separator (,)", &d.thousands);
        ui_checkbox(host, "Negatives in (parentheses)", &d.negative_parens);
        break;
    }
    case FORMAT_CATEGORY_DATE: pattern_list(host, DATE_PATTERNS, IM_ARRAYSIZE(DATE_PATTERNS), d.date_pattern); break;
    case FORMAT_CATEGORY_TIME: pattern_list(host, TIME_PATTERNS, IM_ARRAYSIZE(TIME_PATTERNS), d.time_pattern); break;
    case FORMAT_CATEGORY_TEXT: ui_label(host, "Text \xE2\x80\x94 the value is shown exactly as typed."); break;
    case FORMAT_CATEGORY_CUSTOM:
        ui_label(host, "Type an Excel format code:");
        ImGui::SetNextItemWidth(DETAILS_WIDTH);
        ImGui::InputText("##custom_code", &d.custom_code);
        ui_record_item(host, GuiWidgetKind::Label, "##custom_code", false);
        gui_push_text_style(host, GuiTextStyle::Small);
        ui_label(host, "e.g.  0.00  \xC2\xB7  #,##0  \xC2\xB7  0.0%  \xC2\xB7  dd/mm/yyyy  \xC2\xB7  h:mm:ss", weak_colour());
        gui_pop_text_style(host);
        break;
    default: ui_label(host, "General format \xE2\x80\x94 no specific number formatting."); break;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

static void format_cells_sample_row(GuiHost& host, const std::string& sample) {
    ui_label(host, "Sample:", weak_colour());
    ImGui::SameLine();
    gui_push_text_style(host, GuiTextStyle::Strong);
    ui_label(host, sample);
    gui_pop_text_style(host);
}

static DialogReport format_cells_buttons(GuiHost& host) {
    DialogReport report = DialogReport::None;
    if (ui_button(host, "OK")) report = DialogReport::Ok;
    ImGui::SameLine();
    if (ui_button(host, "Cancel") && report == DialogReport::None) report = DialogReport::Cancel;
    return report;
}

DialogReport format_cells_dialog(Workbook& wb, GuiHost& host) {
    // On a light base the stock frames are as white as the window: check boxes, the
    // slider's track and the fields take the theme's tab fill to stand out.
    const UiThemeInfo& theme = ui_theme_info(wb.canvas_style.theme);
    int pushed = 0;
    if (!theme.dark_base) {
        auto vec = [](Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); };
        ImGui::PushStyleColor(ImGuiCol_FrameBg, vec(theme.tab));
        ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, vec(theme.hover));
        pushed = 2;
    }
    format_cells_number_tab(host, wb.format_cells);
    ImGui::Separator();
    static std::string sample;  // kept between frames: the same text costs no allocation
    sample = format_cells_sample_text(wb);
    format_cells_sample_row(host, sample);
    ImGui::Separator();
    DialogReport report = format_cells_buttons(host);
    ImGui::PopStyleColor(pushed);
    return report;
}
