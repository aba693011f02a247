// function_builder_panel.cpp: the content of the "Function Builder  ·  BDP / BDH"
// window: the parts of one =BDP or =BDH formula, the field's live status, a field
// search, the formula with its problems, the actions and the last sheet check.
//
// Index:
//   colours and sizes
//   rows            function, security, field with its status, BDH dates and periodicity
//   field search    the "Find field" row and its result list
//   formula         the text, "📋 Copy", the checker's problems
//   actions         insert, load, check sheet
//   sheet check     the problems of the last "Check sheet", each a jump
//   bbg_function_builder
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cstdio>

#include "bloomberg/gui/bloomberg_panels.h"
#include "formula/functions/bloomberg_check.h"
#include "formula/parse/tokens.h"
#include "platform/gui/ui_kit.h"
#include "platform/unicode_space.h"

// ---- Colours and sizes ------------------------------------------------------------------

static constexpr ImU32 MUTED = IM_COL32(0x66, 0x70, 0x85, 0xFF);
static constexpr ImU32 FAILED = IM_COL32(0xC0, 0x39, 0x2B, 0xFF);
static constexpr ImU32 WARNING = IM_COL32(0xB8, 0x86, 0x0B, 0xFF);
static constexpr ImU32 GOOD = IM_COL32(0x2E, 0x7D, 0x32, 0xFF);
// Pixel sizes; LABEL_COLUMN is the x position at which row_label places the widget after its
// label, so the inputs of the rows start on one line.
static constexpr float SMALL = 11, LABEL_COLUMN = 80, FIELD_WIDTH = 240, DATE_WIDTH = 120, PERIOD_WIDTH = 130;
static constexpr float SEARCH_LIST_HEIGHT = 110, PROBLEM_LIST_HEIGHT = 140;
static constexpr size_t SEARCH_LIST_MAX = 60;

// ---- Rows -------------------------------------------------------------------------------

static void row_label(GuiHost& host, const char* label) {
    // Moves the label down by the frame padding, so its text lines up with the text inside the
    // framed input that follows on the row.
    ImGui::AlignTextToFramePadding();
    ui_label(host, label);
    ImGui::SameLine(LABEL_COLUMN);
}

// A text field recorded under its identifier; true when Enter left it.
static bool text_field(GuiHost& host, const char* id, const char* hint, float width, std::string* text) {
    ImGui::SetNextItemWidth(width);
    // With this flag the return value means "Enter was pressed" rather than "the text changed".
    // The text itself still follows the typing, so callers that ignore the result lose nothing.
    bool enter = ImGui::InputTextWithHint(id, hint, text, ImGuiInputTextFlags_EnterReturnsTrue);
    ui_record_item(host, GuiWidgetKind::Label, id, false);
    return enter;
}

static void mode_row(GuiHost& host, FunctionBuilderState& st) {
    row_label(host, "Function");
    // Read once before either radio, so both draw the same mode in this frame. A click changes
    // st.mode at once, and the code further down the panel already sees the new mode in the same
    // frame.
    bool point = st.mode == BuilderMode::DataPoint;
    if (ui_radio(host, "BDP  \xC2\xB7  data point", point)) st.mode = BuilderMode::DataPoint;
    ImGui::SameLine();
    if (ui_radio(host, "BDH  \xC2\xB7  history", !point)) st.mode = BuilderMode::History;
}

// After the field on its row: a spinner while the live check waits, its verdict once
// answered, or a note that a cell reference is only resolved when the sheet calculates.
static void field_status(GuiHost& host, const FunctionBuilderState& st, bool preview_allowed,
                         const std::optional<BloombergResult>& preview) {
    // Called only once something is sure to be drawn. A SameLine with no item after it would pull
    // the next row's label up beside the field.
    auto beside = [] {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
    };
    if (!preview_allowed) {
        // With two plain texts nothing is drawn at all. The note appears as soon as either the
        // security or the field, trimmed, is an A1 reference such as B1.
        if (!is_a1_reference(trim_unicode_space(st.security)) && !is_a1_reference(trim_unicode_space(st.field))) return;
        beside();
        ui_sized_label(host, "reference \xE2\x80\x94 checked at calc time", SMALL, MUTED);
        return;
    }
    beside();
    BloombergPreviewStatus status;  // Pending without an answer
    if (preview) status = bbg_preview_status(*preview);
    switch (status.kind) {
        case BloombergPreviewKind::Pending: ui_spinner(host); break;
        case BloombergPreviewKind::NoData: ui_label(host, "valid field, no data for this security", WARNING); break;
        case BloombergPreviewKind::Value: ui_label(host, "\xE2\x9C\x93 " + status.text, GOOD); break;
        case BloombergPreviewKind::Error: ui_label(host, "\xE2\x9C\x97 " + status.text, FAILED); break;
    }
}

static void periodicity_combo(GuiHost& host, FunctionBuilderState& st) {
    // The combo takes a C string, so the label is kept in a string of its own that outlives the
    // call.
    std::string shown(bbg_periodicity_label(st.periodicity));
    ImGui::SetNextItemWidth(PERIOD_WIDTH);
    if (!ui_begin_combo(host, "##bbg_periodicity", shown.c_str())) return;
    for (const BloombergPeriodicity& p : BBG_PERIODICITIES) {
        // Codes that are not offered are left out of the list only. If the state already holds
        // one, it stays until the user picks another.
        if (!p.offered) continue;
        float width = ImGui::GetContentRegionAvail().x;
        if (ui_selectable(host, p.label, st.periodicity == p.code, true, nullptr, width)) st.periodicity = p.code;
    }
    ImGui::EndCombo();
}

static void history_row(GuiHost& host, FunctionBuilderState& st) {
    row_label(host, "From");
    // Both dates are kept exactly as typed, since either may be a cell reference. Nothing is
    // parsed here; the checker run in formula_rows reports on the finished formula.
    text_field(host, "##bbg_start", "YYYYMMDD or cell ref", DATE_WIDTH, &st.start);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui_label(host, "To");
    ImGui::SameLine();
    text_field(host, "##bbg_end", "YYYYMMDD or cell ref", DATE_WIDTH, &st.end);
    ImGui::SameLine();
    periodicity_combo(host, st);
}

// ---- Field search -------------------------------------------------------------------------

static void search_row(GuiHost& host, FunctionBuilderState& st) {
    row_label(host, "Find field");
    bool enter = text_field(host, "##bbg_find", "search the dictionary: last price, ebitda\xE2\x80\xA6", FIELD_WIDTH,
                            &st.search_text);
    ImGui::SameLine();
    // The button stands first in the condition because it must be drawn in every frame. With
    // `enter` first, the short circuit would skip it in the frame where Enter is pressed.
    if (ui_button(host, "Search") || enter) {
        // search_text changes with each keystroke, while search_query changes only here, on a
        // submitted search. The view points into search_text, so its content is copied.
        std::string_view q = trim_unicode_space(st.search_text);
        if (!q.empty()) st.search_query = std::string(q);  // a blank search keeps the last one
    }
}

// A list area as high as its lines, up to `max_height`, scrolling beyond.
static bool begin_list(const char* id, size_t lines, float max_height) {
    float line = ImGui::GetTextLineHeightWithSpacing();
    // The padding counts twice, for top and bottom. With 17-pixel lines and a padding of 8, three
    // lines take 3 x 17 + 16 = 67 pixels, while sixty lines are cut to max_height and scroll.
    float height = std::min(max_height, (float)lines * line + ImGui::GetStyle().WindowPadding.y * 2);
    // The result says whether the content is visible. ImGui wants EndChild after BeginChild in
    // both cases, so callers put it outside their `if`.
    return ImGui::BeginChild(id, ImVec2(0, height), true);
}

static void search_result(GuiHost& host, FunctionBuilderState& st, const std::optional<BloombergResult>& search) {
    if (!search) return;
    switch (search->kind) {
        case BloombergResultKind::Pending:
            ui_spinner(host);
            ImGui::SameLine();
            ui_label(host, "Searching\xE2\x80\xA6");
            break;
        case BloombergResultKind::Error:
            ui_label(host, "Search error: " + search->message, FAILED);
            break;
        case BloombergResultKind::Fields: {
            if (search->fields.empty()) {
                ui_label(host, "No matching fields.", MUTED);
                break;
            }
            // Limits the rows built in each frame to the first 60 matches, in the order of the
            // result; the list height is computed from the same number.
            size_t n = std::min(search->fields.size(), SEARCH_LIST_MAX);
            if (begin_list("##bbg_found", n, SEARCH_LIST_HEIGHT)) {
                for (size_t i = 0; i < n; i++) {
                    const BloombergFieldInfo& f = search->fields[i];
                    std::string line = f.mnemonic + "  \xE2\x80\x94  " + f.description;
                    // The index serves as the identifier, so two rows with the same text stay
                    // separate items.
                    ImGui::PushID((int)i);
                    float width = ImGui::GetContentRegionAvail().x;
                    // A pick overwrites st.field. The Field input was drawn earlier and shows it
                    // from the next frame, but the formula is built after this list and uses it at
                    // once.
                    if (ui_selectable(host, line.c_str(), f.mnemonic == st.field, true, nullptr, width))
                        st.field = f.mnemonic;
                    ImGui::PopID();
                }
            }
            ImGui::EndChild();
            break;
        }
        default:
            break;
    }
}

// ---- Formula ------------------------------------------------------------------------------

static void formula_rows(GuiHost& host, const std::string& formula) {
    ImGui::AlignTextToFramePadding();
    ui_sized_label(host, formula, gui_text_size(host, GuiTextStyle::Monospace));
    ImGui::SameLine();
    // The text is only handed to the host through clipboard_out; the panel does not touch the
    // system clipboard itself.
    if (ui_button(host, "\xF0\x9F\x93\x8B Copy", "Copy the formula")) host.clipboard_out = formula;
    // The check runs in every frame on the text shown above, so the warnings follow the typing. No
    // answer and an empty list both draw nothing.
    if (std::optional<std::vector<std::string>> problems = check_bloomberg_formula(formula))
        for (const std::string& p : *problems) ui_label(host, "\xE2\x9A\xA0 " + p, WARNING);
}

// ---- Actions ------------------------------------------------------------------------------

static void actions(GuiHost& host, const std::string& formula, bool has_sheets, std::string_view target,
                    BuilderPanelReport& report) {
    ImGui::Dummy(ImVec2(0, 4));
    // ImGui shows a label only up to the ##, so the target B2 gives a button reading "Insert into
    // B2".
    std::string insert = "Insert into " + std::string(target) + "##bbg_insert";
    // The three buttons only note a request in the report, and the caller carries it out after
    // drawing. Nothing here resets the report, so a request left from an earlier frame would be
    // seen again.
    if (ui_button(host, insert.c_str(), nullptr, has_sheets)) report.insert = formula;
    ImGui::SameLine();
    if (ui_button(host, "Load from cell", "Fill the builder from the selected cell's BDP/BDH formula", has_sheets))
        report.fill = true;
    ImGui::SameLine();
    if (ui_button(host, "Check sheet", "Scan every =BDP / =BDH formula on the active sheet for problems", has_sheets))
        report.scan = true;
}

// ---- Sheet check --------------------------------------------------------------------------

static void sheet_check(GuiHost& host, const BuilderScan& scan, BuilderPanelReport& report) {
    ImGui::Separator();
    char line[160];
    // A scan that met no formulas and no problems also ends here, with a count of 0.
    if (scan.problems.empty()) {
        snprintf(line, sizeof line, "\xE2\x9C\x93 %u BDP/BDH formula(s) checked, no problems", scan.formula_count);
        ui_label(host, line, GOOD);
        return;
    }
    snprintf(line, sizeof line, "%u BDP/BDH formula(s), %zu problem(s) \xE2\x80\x94 click to jump:", scan.formula_count,
             scan.problems.size());
    ui_label(host, line);
    // All problems are listed, without the row limit of the field search; only the height of the
    // area is capped.
    if (begin_list("##bbg_problems", scan.problems.size(), PROBLEM_LIST_HEIGHT)) {
        for (size_t i = 0; i < scan.problems.size(); i++) {
            const BuilderProblem& p = scan.problems[i];
            std::string text = p.cell + ": " + p.text;
            ImGui::PushID((int)i);
            float width = ImGui::GetContentRegionAvail().x;
            // The jump uses the row and column stored with the problem; p.cell serves only as
            // text. No row is shown as selected, because the list keeps no selection.
            if (ui_selectable(host, text.c_str(), false, true, nullptr, width)) report.go_to = CellTarget{p.row, p.col};
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
}

// ---- bbg_function_builder -------------------------------------------------------------------

void bbg_function_builder(GuiHost& host, FunctionBuilderState& state, bool preview_allowed,
                          const std::optional<BloombergResult>& preview, const std::optional<BloombergResult>& search,
                          bool has_sheets, std::string_view target, BuilderPanelReport& report) {
    // Built on the first call only, as the panel is drawn again and again, and the hint's
    // characters must stay alive while the input uses them.
    static const std::string security_hint = std::string(BBG_EXAMPLE_SECURITY) + ", or a cell like B1";
    mode_row(host, state);
    row_label(host, "Security");
    text_field(host, "##bbg_security", security_hint.c_str(), FIELD_WIDTH, &state.security);
    row_label(host, "Field");
    text_field(host, "##bbg_field", "PX_LAST, or a cell reference", FIELD_WIDTH, &state.field);
    // Has to follow the field's input directly, because it continues that row with SameLine.
    field_status(host, state, preview_allowed, preview);
    search_row(host, state);
    search_result(host, state, search);
    if (state.mode == BuilderMode::History) history_row(host, state);
    ImGui::Separator();
    // Built after all the inputs, so it holds this frame's edits. The check, the copy and the
    // insert all use this one text and so cannot differ.
    std::string formula = bbg_builder_formula(state);
    formula_rows(host, formula);
    actions(host, formula, has_sheets, target, report);
    // The result lives in the state, so it stays on screen from frame to frame until the state's
    // scan is replaced or cleared.
    if (state.scan) sheet_check(host, *state.scan, report);
}
