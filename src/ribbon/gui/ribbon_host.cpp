// ribbon_host.cpp: the ribbon's two rows, the strip and the body, in the frame's
// top panel. Rules (which headers, what the body holds, clicks, wrapping) are
// ribbon/ribbon_tabs.h's; this file styles, lays out and paints.
//
// Index:
//   colours and look    the region's style, pushed and popped around the ribbon
//   contents table      each tab's group contents, in the titles' order
//   ribbon_tab_strip    logo, name, headers with hover fades, summary, collapse button
//   ribbon_group        the group frame; ribbon_placeholder
//   ribbon_tab_body     dispatch, then the deferred action
//   ribbon_host         strip, separator with the sliding accent bar, body
#include "ribbon/gui/ribbon_host.h"

#include <array>

#include "imgui_internal.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/gui/ribbon_groups.h"

// ---- Colours and look -----------------------------------------------------------------

static ImU32 col(uint32_t rgb, uint8_t alpha = 255) {
    // `rgb` is packed as 0xRRGGBB, so 0xD9DEE7 yields red 0xD9, green 0xDE and blue 0xE7; IM_COL32
    // then packs them in the toolkit's own channel order.
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

// Borders at rest: #D9DEE7 at 55 %.
static constexpr uint8_t REST_BORDER_ALPHA = 0x8C;

// Used twice: the strip lays out its row with it, and ribbon_host derives the separator's position
// from it instead of reading the cursor back.
static constexpr float STRIP_HEIGHT = 30;
static constexpr float HEADER_TEXT_SIZE = 13.5f;
static constexpr float SUMMARY_TEXT_SIZE = 12;
static constexpr float TITLE_TEXT_SIZE = 10.5f;
static constexpr float LOGO_TEXT_SIZE = 15;
static constexpr float ACCENT_SECONDS = 0.16f;

// The looks of all four themes are built on the first call and kept for the life of the program,
// so the returned reference stays valid and ribbon_host can hand its address to the toolkit.
// Colours are not read again after that first call.
const GuiWidgetLook& ribbon_look(UiTheme theme) {
    static const auto looks = [] {
        std::array<GuiWidgetLook, 4> all;
        for (UiTheme t = 0; t < 4; t++) {
            const RibbonColours& c = ribbon_colours(t);
            GuiWidgetLook& l = all[t];
            l.rounding = 4;
            l.border_width = 1;
            // Zero alpha: a widget at rest lets the ribbon's background show through.
            l.rest_fill = 0;
            l.rest_border = col(c.border, REST_BORDER_ALPHA);
            l.rest_text = col(c.text);
            l.hover_fill = col(c.hover_fill);
            l.hover_border = col(c.accent);
            l.hover_text = col(c.accent_text);
            l.pressed_fill = col(c.pressed_fill);
            l.pressed_border = col(c.accent);
            l.pressed_text = col(c.accent_text);
            // ribbon_tab_strip reads this minimum as well, to work out the collapse button's size
            // before drawing it.
            l.min_size = ImVec2(28, 26);
        }
        return all;
    }();
    // A theme value of 4 or more would index past the array, so it takes the light look instead.
    return looks[theme < 4 ? theme : UI_THEME_LIGHT];
}

// These must equal the number of pushes in push_ribbon_style. Popping fewer leaks ribbon style
// into the rest of the window, and popping more removes the caller's. Change them with every push
// added or removed.
static constexpr int STYLE_COLOURS = 16, STYLE_VARS = 6;

// The ribbon region's own style in the theme's ribbon colours; the rest of the window
// keeps its theme. Menus and popups opened from the ribbon take its body fill and
// text; group titles read the weak text colour, frames the separator colour.
static void push_ribbon_style(const RibbonColours& c) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c.text));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, col(c.muted_text));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, col(c.body_fill));
    // Buttons and frames (below) have a transparent fill at rest and gain colour only when hovered
    // or pressed.
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(c.hover_fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, col(c.pressed_fill));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, col(c.hover_fill));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, col(c.pressed_fill));
    ImGui::PushStyleColor(ImGuiCol_Header, col(c.pressed_fill));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, col(c.hover_fill));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, col(c.pressed_fill));
    ImGui::PushStyleColor(ImGuiCol_Border, col(c.border, REST_BORDER_ALPHA));
    ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, col(c.pressed_fill));
    ImGui::PushStyleColor(ImGuiCol_CheckMark, col(c.accent));
    ImGui::PushStyleColor(ImGuiCol_Separator, col(c.border));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabRounding, 4);
    // ribbon_group_end reads this vertical spacing of 4 when it places the group titles, and the
    // strip uses the horizontal 5 as the gap between summary and collapse button.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 4));
}

// Must run once for each push_ribbon_style, after everything pushed in between has been popped.
static void pop_ribbon_style() {
    ImGui::PopStyleVar(STYLE_VARS);
    ImGui::PopStyleColor(STYLE_COLOURS);
}

// ---- Contents table ---------------------------------------------------------------------

static const RibbonGroupContent FILE_CONTENT[] = {file_group, import_group};
// Position is the only link between a content function and its title: entry i is drawn under
// plan.groups[i] in ribbon_tab_body. Reordering a list here without reordering the titles puts
// widgets under the wrong name.
static const RibbonGroupContent HOME_CONTENT[] = {clipboard_group,    undo_redo_buttons, font_group,
                                                  home_colours_group, my_styles_button,  alignment_buttons,
                                                  clear_formatting_button, ai_chat_toggle};
static const RibbonGroupContent COLOURS_CONTENT[] = {ribbon_colours_apply_group, palettes_group,
                                                     theme_colours_group,        standard_shades_group,
                                                     recent_saved_colours_group, colour_options_group};
static const RibbonGroupContent INSERT_CONTENT[] = {recommended_charts_menu, chart_gallery_menu};
static const RibbonGroupContent VIEW_CONTENT[] = {ui_theme_group,     canvas_colours_group, grid_lines_group,
                                                  window_group,       frame_meter_toggle,   templates_tab_toggle,
                                                  bloomberg_tab_toggle, memory_mode_menu};
static const RibbonGroupContent FORMULAS_CONTENT[] = {autosum_menu,       formula_entry_options,
                                                      calculation_mode_menu, trace_arrows_group,
                                                      lua_macro_buttons,  embedded_macro_buttons};
static const RibbonGroupContent TEMPLATES_CONTENT[] = {template_style_presets, model_template_buttons,
                                                       python_tool_buttons};
static const RibbonGroupContent DEVELOPER_CONTENT[] = {python_macro_buttons, macro_template_buttons,
                                                       hot_reload_toggle, embedded_macro_buttons};
static const RibbonGroupContent BLOOMBERG_CONTENT[] = {bbg_refresh_now, bbg_lookup_group, bbg_status_group};

// The lists differ in length, so each is stored as a pointer with its own count.
struct ContentList {
    const RibbonGroupContent* list;
    int count;
};
// Takes the count from the array itself, so adding an entry to a list needs no second edit. It
// works on real arrays only, not on pointers.
#define CONTENTS(a) {a, (int)IM_ARRAYSIZE(a)}
// Indexed directly by the RibbonTab value, so the rows must stand in the enumeration's order. A
// row left out at the end would compile and become a null list with count 0.
static const ContentList CONTENTS_BY_TAB[RIBBON_TAB_COUNT] = {
    CONTENTS(FILE_CONTENT),      CONTENTS(HOME_CONTENT),      CONTENTS(COLOURS_CONTENT),
    CONTENTS(INSERT_CONTENT),    CONTENTS(VIEW_CONTENT),      CONTENTS(FORMULAS_CONTENT),
    CONTENTS(TEMPLATES_CONTENT), CONTENTS(DEVELOPER_CONTENT), CONTENTS(BLOOMBERG_CONTENT),
};
#undef CONTENTS

// The returned list has static storage, so callers never free it. An out-of-range tab gives null
// with a count of 0, which makes a loop over the result do nothing.
const RibbonGroupContent* ribbon_group_contents(RibbonTab tab, int* count) {
    if (tab >= RIBBON_TAB_COUNT) {
        *count = 0;
        return nullptr;
    }
    *count = CONTENTS_BY_TAB[tab].count;
    return CONTENTS_BY_TAB[tab].list;
}

// ---- Tab strip --------------------------------------------------------------------------

// A label drawn at a size through the painter, recorded as a label for tests.
static void sized_label(GuiHost& host, ImVec2 pos, std::string_view text, float size, ImU32 colour) {
    // The Dummy gives the layout an item of the text's size, while the text itself is painted at
    // the explicit position.
    ImVec2 extent = ui_text_extent(text, size);
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(extent);
    GuiPainter p = ui_window_painter(host);
    ui_paint_text(p, pos, colour, text, size);
    ui_record_item(host, GuiWidgetKind::Label, text, false);
}

// Everything is placed at absolute screen positions. `x` moves right past the logo, the name and
// each header, and what it reaches is the limit the right-aligned summary has to stay clear of.
std::optional<GuiRect> ribbon_tab_strip(Workbook& wb, GuiHost& host, float width) {
    const RibbonColours& rc = ribbon_colours(wb.canvas_style.theme);
    std::optional<GuiRect> active_rect;
    ImVec2 origin = ImGui::GetCursorScreenPos();
    float top = origin.y, mid = top + STRIP_HEIGHT * 0.5f;
    float x = origin.x;
    GuiPainter p = ui_window_painter(host);

    // Logo: a rounded square with the glyph centred on it.
    GuiRect logo{x, mid - 11, x + 22, mid + 11};
    ImGui::SetCursorScreenPos(ImVec2(logo.x0, logo.y0));
    ImGui::Dummy(ImVec2(22, 22));
    ui_paint_filled_rect(p, logo, col(rc.accent), 6);
    ImVec2 glyph = ui_text_extent("◆", LOGO_TEXT_SIZE);
    // x + 11 is the middle of the 22-pixel square, so taking off half the glyph's extent centres
    // it both ways.
    ui_paint_text(p, ImVec2(x + 11 - glyph.x * 0.5f, mid - glyph.y * 0.5f), IM_COL32_WHITE, "◆", LOGO_TEXT_SIZE);
    x = logo.x1 + 2;

    // The product name, strong, at the default size.
    float name_size = gui_text_size(host, GuiTextStyle::Strong);
    ImVec2 name = ui_text_extent("Tessarolune", name_size);
    sized_label(host, ImVec2(x, mid - name.y * 0.5f), "Tessarolune", name_size, col(rc.accent_text));
    x += name.x + 8;

    // Headers.
    RibbonTab tabs[RIBBON_TAB_COUNT];
    // The array has room for every tab; only the first n entries are filled and may be read.
    int n = ribbon_visible_tabs(wb, tabs);
    for (int i = 0; i < n; i++) {
        RibbonTab tab = tabs[i];
        const char* label = ribbon_tab_label(tab);
        ImVec2 text = ui_text_extent(label, HEADER_TEXT_SIZE);
        // The 26 extra pixels are 13 on each side of the text, matching the offset the label is
        // painted at below. Headers touch each other, since the next one starts at this one's
        // right edge.
        GuiRect r{x, top, x + text.x + 26, top + STRIP_HEIGHT};
        ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
        // The label keeps the button and fade IDs distinct between headers, so fade_id has to be
        // taken before the PopID.
        ImGui::PushID(label);
        bool clicked = ImGui::InvisibleButton("##ribbon_tab", ImVec2(r.width(), r.height()));
        bool hovered = ImGui::IsItemHovered();
        // The toolkit's double-click test knows nothing of items, hence the hover condition. It
        // fires on the second press while InvisibleButton reports on release, so a double-click
        // runs the click handler, then the double-click handler, then the click handler again.
        bool double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
        ImGuiID fade_id = ImGui::GetID("##hover_fade");
        ImGui::PopID();
        ui_record_item(host, GuiWidgetKind::Selectable, label, clicked);
        // Read before the click is handled, so the header is painted in its earlier state for this
        // frame.
        bool active = tab == wb.ribbon_tab;
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        // The target is false for the active header, so a hovered header that becomes active fades
        // its highlight out instead of dropping it at once.
        float fade = ui_animate_bool(host, fade_id, hovered && !active);
        // The fade becomes the fill's alpha, rounded to nearest: 0.5 gives 127.5 + 0.5 = 128.
        if (fade > 0)
            ui_paint_filled_rect(p, GuiRect{r.x0 + 2, r.y0 + 3, r.x1 - 2, r.y1 - 3},
                                 col(rc.hover_fill, (uint8_t)(fade * 255.0f + 0.5f)), 6);
        ImU32 colour = active ? col(ribbon_active_label_colour(tab, wb.canvas_style.theme)) : col(rc.text);
        ui_paint_text(p, ImVec2(r.x0 + 13, mid - text.y * 0.5f), colour, label, HEADER_TEXT_SIZE);
        if (clicked) ribbon_header_click(wb, tab);
        if (double_clicked) ribbon_header_double_click(wb);
        // Compared afresh rather than through `active`, because the click above may have changed
        // wb.ribbon_tab. If a later header becomes the active one, its rectangle replaces the one
        // stored earlier in the loop, so the accent bar sets off in the same frame.
        if (tab == wb.ribbon_tab) active_rect = r;
        x = r.x1;
    }

    // From the right edge leftwards: the collapse button, then the summary.
    const char* arrow = ribbon_collapse_button_label(wb);
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 arrow_text = ImGui::CalcTextSize(arrow);
    // The left edge is the right edge less the width, so the size is needed before the button is
    // drawn. With the ribbon's padding of 8, an arrow 10 wide needs 26 and is raised to the
    // minimum of 28.
    float button_w = ImMax(arrow_text.x + style.FramePadding.x * 2, ribbon_look(wb.canvas_style.theme).min_size.x);
    float button_h = ImMax(arrow_text.y + style.FramePadding.y * 2, ribbon_look(wb.canvas_style.theme).min_size.y);
    float right = origin.x + width;
    ImGui::SetCursorScreenPos(ImVec2(right - button_w, mid - button_h * 0.5f));
    ImGui::PushID("##ribbon_collapse");
    // ribbon_host tests wb.ribbon_collapsed after the strip returns, so a change made here already
    // decides whether this frame draws the body.
    if (ui_frameless_button(host, arrow, ribbon_collapse_button_hover(wb))) ribbon_toggle_collapsed(wb);
    ImGui::PopID();
    // Kept between frames, and one instance serves every workbook passed in.
    static RibbonSummary summary;
    const std::string& text = ribbon_summary_text(summary, wb);
    ImVec2 extent = ui_text_extent(text, SUMMARY_TEXT_SIZE);
    float summary_x = right - button_w - style.ItemSpacing.x - extent.x;
    // The summary is left out whole when it would reach the headers. In an 800-wide strip starting
    // at 0, with a button of 28, spacing of 5 and text of 200, it starts at 567 and is drawn only
    // if the headers end before that.
    if (summary_x > x) sized_label(host, ImVec2(summary_x, mid - extent.y * 0.5f), text, SUMMARY_TEXT_SIZE,
                                   col(rc.muted_text));

    // Leave the cursor under the row.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, top));
    ImGui::Dummy(ImVec2(width, STRIP_HEIGHT));
    return active_rect;
}

// ---- Groups -----------------------------------------------------------------------------

static constexpr float GROUP_MARGIN_X = 9, GROUP_MARGIN_Y = 4;
static constexpr float GROUP_MIN_CONTENT = 64, CONTENT_ROW_MIN = 26, TITLE_ROW = 12;

// A group's width is known only after its content is drawn, so the wrapping decision uses the
// width ribbon_group_end remembered under the same ID. The ID and item group opened here stay open
// until ribbon_group_end, so the two must be paired with the same title and frame.
void ribbon_group_begin(GuiHost& host, GuiWrapRow& row, const char* title, RibbonGroupFrame& frame) {
    frame.id = ImGui::GetID(title);
    if (ribbon_group_starts_new_row(ui_remembered_width(host, frame.id), ui_wrap_row_space_left(row),
                                    ui_wrap_row_width(row)))
        ui_wrap_row_break(row);
    ui_wrap_row_place(row);
    frame.origin = ImGui::GetCursorScreenPos();
    frame.content_origin = ImVec2(frame.origin.x + GROUP_MARGIN_X, frame.origin.y + GROUP_MARGIN_Y);
    ImGui::SetCursorScreenPos(frame.content_origin);
    ImGui::PushID(title);
    ImGui::BeginGroup();
}

void ribbon_group_end(GuiHost& host, GuiWrapRow& row, const char* title, RibbonGroupFrame& frame) {
    ImGui::EndGroup();
    ImGui::PopID();
    // Right after EndGroup the last item is the whole group, so this is the bounding size of
    // everything the content drew. An item submitted in between would replace it.
    ImVec2 content = ImGui::GetItemRectSize();
    if (content.x < 0) content.x = 0;
    float row_h = ImMax(content.y, CONTENT_ROW_MIN);
    // A title wider than its content widens the group rather than running into the next.
    ImVec2 title_size = ui_text_extent(title, TITLE_TEXT_SIZE);
    float column_w = ImMax(content.x, title_size.x);
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The gap shrinks as the content grows, which lines up the titles of neighbouring groups. With
    // spacing 4, content 26 high gets a gap of 23 and content 47 high gets 2, and both put the
    // title 57 below the content's top. Taller content keeps the gap of 2 and pushes its title
    // down.
    float gap = ImMax(GROUP_MIN_CONTENT - row_h - 15, 2.0f);
    float title_y = frame.content_origin.y + row_h + spacing + gap + spacing;
    float column_h = ImMax(title_y + TITLE_ROW - frame.content_origin.y, GROUP_MIN_CONTENT);
    GuiPainter p = ui_window_painter(host);
    ImVec2 title_pos(frame.content_origin.x + (column_w - title_size.x) * 0.5f,
                     title_y + (TITLE_ROW - title_size.y) * 0.5f);
    // The item spans the full column, not just the title text, so the layout covers the group's
    // whole width down to its title.
    ImGui::SetCursorScreenPos(ImVec2(frame.content_origin.x, title_y));
    ImGui::Dummy(ImVec2(column_w, TITLE_ROW));
    ui_paint_text(p, title_pos, ImGui::GetColorU32(ImGuiCol_TextDisabled), title, TITLE_TEXT_SIZE);
    ui_record_item(host, GuiWidgetKind::Label, title, false);

    GuiRect f{frame.origin.x, frame.origin.y, frame.content_origin.x + column_w + GROUP_MARGIN_X,
              frame.content_origin.y + column_h + GROUP_MARGIN_Y};
    // The line stands 4 pixels right of the frame, inside the 13 pixels left between groups; the
    // half pixel centres the one-pixel stroke on a pixel column.
    float sx = f.x1 + 4;
    ui_paint_line(p, ImVec2(sx + 0.5f, f.y0 + 8), ImVec2(sx + 0.5f, f.y1 - 10), ImGui::GetColorU32(ImGuiCol_Separator), 1);
    ui_wrap_row_advance(row, ImVec2(f.width(), f.height()), 13);
    // The trailing 13 is included so that the next frame's wrapping test allows for the separator.
    // Content 100 wide makes a frame of 118 and is remembered as 131.
    ui_remember_width(host, frame.id, f.width() + 13);
}

void ribbon_placeholder(GuiHost& host, GuiWrapRow& row, const char* message) {
    ui_wrap_row_place(row);
    ImVec2 at = ImGui::GetCursorScreenPos();
    float size = gui_text_size(host, GuiTextStyle::Body);
    ImVec2 text = ui_text_extent(message, size);
    // Margins of 12 at the sides and 10 above and below: a message of 150 by 16 gets a box of 174
    // by 36.
    GuiRect f{at.x, at.y, at.x + 12 + text.x + 12, at.y + 10 + text.y + 10};
    GuiPainter p = ui_window_painter(host);
    ui_paint_filled_rect(p, f, ImGui::GetColorU32(ImGuiCol_PopupBg), 3);
    ui_paint_rect(p, f, ImGui::GetColorU32(ImGuiCol_Separator), 3, 1);
    sized_label(host, ImVec2(at.x + 12, at.y + 10), message, size, ImGui::GetColorU32(ImGuiCol_TextDisabled));
    ui_wrap_row_advance(row, ImVec2(f.width(), f.height()), ImGui::GetStyle().ItemSpacing.x);
}

// ---- Body -------------------------------------------------------------------------------

void ribbon_tab_body(Workbook& wb, GuiHost& host, GuiWrapRow& row) {
    // A plan with a placeholder ends the body early: no group is drawn, and neither the
    // preparation nor the deferred action runs.
    RibbonTabPlan plan = ribbon_tab_plan(wb);
    if (plan.placeholder) {
        ribbon_placeholder(host, row, plan.placeholder);
        return;
    }
    int count = 0;
    const RibbonGroupContent* contents = ribbon_group_contents(wb.ribbon_tab, &count);
    // Titles come from the plan and functions from this file's table. The loop below indexes both
    // with i, so their lengths must agree.
    IM_ASSERT(count == plan.group_count);
    static RibbonFrameRequests requests;  // emptied by every deferred run
    // Has to come before the groups, whose contents read values such as has_selection and
    // current_colour from requests while drawing.
    ribbon_prepare_tab(wb, wb.ribbon_tab, requests);
    for (int i = 0; i < plan.group_count; i++)
        ribbon_group(host, row, plan.groups[i], [&] { contents[i](host, wb, requests); });
    // Runs once, after the last group has been drawn, on what the contents left in requests.
    ribbon_run_deferred(wb, plan.deferred, requests);
}

// ---- Host -------------------------------------------------------------------------------

void ribbon_host(Workbook& wb, GuiHost& host) {
    // Style, look, ID scope and colours are set up first and undone in reverse at the end, so a
    // return added in between would leave them in force for the rest of the window.
    const RibbonColours& rc = ribbon_colours(wb.canvas_style.theme);
    push_ribbon_style(rc);
    const GuiWidgetLook* look_before = ui_set_look(host, &ribbon_look(wb.canvas_style.theme));
    ImGui::PushID("##ribbon_region");
    float width = ImGui::GetContentRegionAvail().x;
    ImVec2 origin = ImGui::GetCursorScreenPos();

    std::optional<GuiRect> active = ribbon_tab_strip(wb, host, width);

    // The separator and the accent bar that slides to the active header.
    float line_y = origin.y + STRIP_HEIGHT + 2;
    GuiPainter p = ui_window_painter(host);
    ui_paint_filled_rect(p, GuiRect{origin.x, line_y, origin.x + width, line_y + 1}, col(rc.border), 0);
    // Without a visible active header there is nothing to point at, so no bar is drawn.
    if (active) {
        // The animation IDs do not depend on the tab, so a new active header only changes the
        // target and the bar slides there. Centre and width move separately; a header 60 wide aims
        // for a bar of 44, and one of 36 is held at 24.
        float cx = ui_animate_value(host, ImGui::GetID("##accent_x"), (active->x0 + active->x1) * 0.5f, ACCENT_SECONDS);
        float w = ui_animate_value(host, ImGui::GetID("##accent_w"), ImMax(active->width() - 16, 24.0f), ACCENT_SECONDS);
        float mid = line_y + 0.5f;
        // Three pixels high, centred on the one-pixel separator and painted after it, so it covers
        // the line.
        ui_paint_filled_rect(p, GuiRect{cx - w * 0.5f, mid - 1.5f, cx + w * 0.5f, mid + 1.5f},
                             col(ribbon_accent_colour(wb.ribbon_tab)), 1.5f);
    }
    float body_top = line_y + 1 + 4;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, line_y + 1));
    ImGui::Dummy(ImVec2(width, 4));

    if (!wb.ribbon_collapsed) {
        // The frame is painted under the groups once their extent is known.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The body's height depends on how the groups wrap, so they are drawn first into channel 1
        // and the frame afterwards into channel 0, which the merge puts underneath. Splits on one
        // draw list do not nest, so group contents must not split this list themselves.
        dl->ChannelsSplit(2);
        dl->ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 6, body_top + 6));
        ImGui::PushID("##ribbon_body");
        // The 12 is the 6-pixel inset at the left, set just above, and the same again at the
        // right.
        GuiWrapRow row = ui_wrap_row_begin(width - 12);
        ribbon_tab_body(wb, host, row);
        ui_wrap_row_end(row);
        ImGui::PopID();
        dl->ChannelsSetCurrent(0);
        GuiRect body{origin.x, body_top, origin.x + width, row.bottom + 6};
        ui_paint_filled_rect(p, body, col(rc.body_fill), 6);
        ui_paint_rect(p, body, col(rc.border), 6, 1);
        dl->ChannelsMerge();
        // Painting does not move the layout, so the cursor is set to the frame's bottom edge, and
        // the empty item makes the window count the 6 pixels under the last row.
        ImGui::SetCursorScreenPos(ImVec2(origin.x, body.y1));
        ImGui::Dummy(ImVec2(width, 0));
    }
    ImGui::PopID();
    ui_set_look(host, look_before);
    pop_ribbon_style();
}
