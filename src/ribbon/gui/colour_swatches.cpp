// colour_swatches.cpp: the swatches, rows and grid of the colour tools, and the
// Colours tab's "Palettes", "Theme Colours" and "Standard & Shades" groups.
//
// Index:
//   colour_swatch_button
//   standard_colour_row, working_colour_shades, colour_mixer, standard_shades_group
//   theme_colour_grid, theme_colours_group
//   palettes_group
#include "ribbon/gui/colour_swatches.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "model/format/cell_style.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/colour_pick.h"
#include "ribbon/colour_tables.h"
#include "ribbon/gui/ribbon_groups.h"

// Draws the colour tools of the ribbon: single swatches, the standard row, the shades, the mixer,
// the theme grid and the palette strips, with the groups that lay them out. The rows, the grid and
// the strips take their colours from tables or from the working colour, remember a clicked one in
// a local optional and act on it after their loop. A pick ends in pick_colour, which changes the
// workbook; working_colour_shades and palette_strip have no workbook and hand the colour back to
// their group. The mixer alone also stores a colour without applying it. Marks and start colours
// are read afresh from the workbook or the frame's requests in each call.
static ImU32 col(uint32_t rgb) { return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255); }
static ImU32 col(Rgba c) { return IM_COL32(c.r, c.g, c.b, 255); }

static constexpr uint32_t MARK = 0x115E59, REST_OUTLINE = 0xD9DEE7, MUTED = 0x667085;

// ---- Swatch -------------------------------------------------------------------------------

SwatchResponse colour_swatch_button(GuiHost& host, Rgba colour, float size, bool selected, const char* extra_hover) {
    // Room for "#RRGGBB", seven characters, and the terminator.
    char hex[8];
    colour_hex_text(colour, hex);
    SwatchResponse r;
    // The ID is the same for each swatch, so a caller drawing several must push an ID of its own
    // around each call, as the rows and the grid here do; otherwise the buttons would collide.
    r.clicked = ImGui::InvisibleButton("##swatch", ImVec2(size, size));
    r.hovered = ImGui::IsItemHovered();
    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    GuiRect inner{a.x + 1, a.y + 1, b.x - 1, b.y - 1};
    GuiPainter p = ui_window_painter(host);
    ui_paint_filled_rect(p, inner, col(colour), 2);
    // Selection wins over hover, so a selected swatch keeps its 2 px outline under the pointer.
    if (selected) ui_paint_rect(p, inner, col(MARK), 2, 2.0f);
    else if (r.hovered) ui_paint_rect(p, inner, col(MARK), 2, 1.5f);
    else ui_paint_rect(p, inner, col(REST_OUTLINE), 2, 1.0f);
    char hover[96];
    // With extra text the hover has two lines, the hex and then the text, cut at 95 characters.
    // Without it the whole hex buffer is copied, terminator included.
    if (extra_hover) std::snprintf(hover, sizeof hover, "%s\n%s", hex, extra_hover);
    else std::memcpy(hover, hex, sizeof hex);
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", hover);
    }
    ui_record_item(host, GuiWidgetKind::Button, hex, r.clicked, selected, hover);
    return r;
}

// ---- Standard colours, shades, mixer ------------------------------------------------------

void standard_colour_row(Workbook& wb, GuiHost& host, float swatch_size) {
    // The mark follows the armed target: the swatch equal to the cursor cell's colour for that
    // target is outlined, and none is when the cell has no such colour.
    std::optional<Rgba> marked = cursor_cell_colour(wb, wb.armed_colour_target);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
    ImGui::PushID("##standard_row");
    // The pick waits until the loop is done and both stacks are popped, so the ten swatches are
    // drawn against the same mark before the workbook changes.
    std::optional<Rgba> picked;
    for (int i = 0; i < 10; i++) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(i);
        Rgba c = STANDARD_COLOURS[i];
        if (colour_swatch_button(host, c, swatch_size, marked && *marked == c).clicked) picked = c;
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::PopStyleVar();
    if (picked) pick_colour(wb, *picked);
}

// Each index from 0 to 9 is turned into a colour by working_shade. The clicked one is returned,
// not applied, and the result is empty in frames without a click.
std::optional<Rgba> working_colour_shades(GuiHost& host, Rgba working) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
    ImGui::PushID("##shades");
    std::optional<Rgba> picked;
    for (int i = 0; i < 10; i++) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(i);
        Rgba c = working_shade(working, i);
        if (colour_swatch_button(host, c, 16, false, "Tint / shade of the working colour").clicked) picked = c;
        ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::PopStyleVar();
    return picked;
}

void colour_mixer(GuiHost& host, Workbook& wb, Rgba working) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 3));
    // The armed colour comes first; the working colour stands in while none is set. The array
    // below is rebuilt from it in each frame.
    Rgba start = armed_colour(wb).value_or(working);
    float f[4] = {start.r / 255.0f, start.g / 255.0f, start.b / 255.0f, 1.0f};
    bool changed = ImGui::ColorEdit4("##mixer", f,
                                     ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_AlphaBar |
                                         ImGuiColorEditFlags_AlphaPreviewHalf);
    bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("Mix a custom colour");
    ui_record_item(host, GuiWidgetKind::Button, "##mixer", changed, false, "Mix a custom colour");
    // Adding 0.5 makes the cast round instead of truncate: 0.5 * 255 is 127.5, which becomes 128,
    // and a channel that comes back a hair under its whole value is not lowered by one. Alpha is
    // fixed at 255, whatever the edit holds.
    Rgba mixed{(uint8_t)(f[0] * 255.0f + 0.5f), (uint8_t)(f[1] * 255.0f + 0.5f), (uint8_t)(f[2] * 255.0f + 0.5f), 255};
    // An edit has to be stored at once, because the local array is gone by the next frame. The
    // cells stay as they are until "Apply".
    if (changed) set_armed_colour(wb, mixed);
    ImGui::SameLine();
    // start was read before this frame's edit, so when an edit and the click fall in the same
    // frame the mixed colour must be taken.
    if (ui_button(host, "Apply", "Apply the mixed colour to the selection"))
        pick_colour(wb, changed ? mixed : start);
    ImGui::SameLine();
    char hex[8];
    colour_hex_text(working, hex);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImVec2 extent = ui_text_extent(hex, 11);
    float line = ImGui::GetFrameHeight();
    // Reserves a box as high as the neighbouring controls; the smaller text is then painted
    // centred in it. A text 11 px high in a 19 px line starts 4 px down.
    ImGui::Dummy(ImVec2(extent.x, line));
    GuiPainter p = ui_window_painter(host);
    ui_paint_text(p, ImVec2(at.x, at.y + (line - extent.y) * 0.5f), col(MUTED), hex, 11);
    ui_record_item(host, GuiWidgetKind::Label, hex, false);
    ImGui::PopStyleVar();
}

void standard_shades_group(GuiHost& host, Workbook& wb, RibbonFrameRequests& requests) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    // Taken once, before the standard row can apply a pick, so the shades and the mixer below
    // still show this value in the frame of such a click.
    Rgba working = working_colour(wb, requests.current_colour);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 3));
    standard_colour_row(wb, host, 16);
    ImGui::Dummy(ImVec2(0, 2));
    if (std::optional<Rgba> shade = working_colour_shades(host, working)) pick_colour(wb, *shade);
    ImGui::Dummy(ImVec2(0, 2));
    colour_mixer(host, wb, working);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

// ---- Theme grid ---------------------------------------------------------------------------

void theme_colour_grid(Workbook& wb, GuiHost& host, float swatch_size) {
    std::optional<Rgba> marked = cursor_cell_colour(wb, wb.armed_colour_target);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
    ImGui::PushID("##theme_grid");
    std::optional<Rgba> picked;
    ImGui::BeginGroup();
    for (int row = 0; row < CLASSIC_GRID_ROWS; row++) {
        for (int i = 0; i < CLASSIC_GRID_COLUMNS; i++) {
            if (i > 0) ImGui::SameLine();
            // A running number keeps the IDs apart across rows: with ten columns, row 2 and column
            // 3 give 23. The column alone would repeat in each row.
            ImGui::PushID(row * CLASSIC_GRID_COLUMNS + i);
            Rgba c = classic_palette_shade(row, i);
            if (colour_swatch_button(host, c, swatch_size, marked && *marked == c).clicked) picked = c;
            ImGui::PopID();
        }
    }
    ImGui::EndGroup();
    ImGui::PopID();
    ImGui::PopStyleVar();
    if (picked) pick_colour(wb, *picked);
}

void theme_colours_group(GuiHost& host, Workbook& wb, RibbonFrameRequests&) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    theme_colour_grid(wb, host, 16);
    ImGui::PopStyleVar();
}

// ---- Palettes -----------------------------------------------------------------------------

static constexpr float STRIP_SWATCH = 18, STRIP_RADIUS = 5;

// One palette's strip; a click gives its colour.
static std::optional<Rgba> palette_strip(GuiHost& host, const PaletteTheme& theme, std::optional<Rgba> current) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // No horizontal gap, so the six swatches join into one strip.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 4));
    // Each strip numbers its swatches from 0 to 5, so the palette's name is what separates one
    // strip's IDs from another's.
    ImGui::PushID(theme.name);
    std::optional<Rgba> picked;
    // Starts inside out, so the first swatch sets both corners and the later ones widen them. Six
    // swatches of 18 px end as a box of 108 by 18 for the outline.
    ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
    char hex[8], hover[64];
    for (int i = 0; i < 6; i++) {
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(i);
        Rgba c = theme.colours[i];
        bool clicked = ImGui::InvisibleButton("##strip_swatch", ImVec2(STRIP_SWATCH, STRIP_SWATCH));
        bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // Still the button's rectangle: popping an ID does not change which item was last.
        ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        lo = ImVec2(ImMin(lo.x, a.x), ImMin(lo.y, a.y));
        hi = ImVec2(ImMax(hi.x, b.x), ImMax(hi.y, b.y));
        // Just the two ends are rounded, on their outer side, so the fills follow the strip's
        // rounded outline and meet squarely in between.
        ImDrawFlags corners = i == 0 ? ImDrawFlags_RoundCornersLeft
                              : i == 5 ? ImDrawFlags_RoundCornersRight
                                       : ImDrawFlags_RoundCornersNone;
        float radius = i == 0 || i == 5 ? STRIP_RADIUS : 0;
        dl->AddRectFilled(a, b, col(c), radius, corners);
        bool marked = current && *current == c;
        // Inset by 1 px, the 2 px line stays within its own swatch, so the next swatch's fill does
        // not cover part of it.
        if (marked || hovered)
            dl->AddRect(ImVec2(a.x + 1, a.y + 1), ImVec2(b.x - 1, b.y - 1), col(MARK), radius, corners, 2.0f);
        colour_hex_text(c, hex);
        std::snprintf(hover, sizeof hover, "%s \xC2\xB7 %s", theme.name, hex);
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("%s", hover);
        }
        ui_record_item(host, GuiWidgetKind::Button, hover, clicked, marked, hover);
        if (clicked) picked = c;
    }
    // Drawn after the loop, when the corners are final and the fills can no longer paint over it.
    dl->AddRect(lo, hi, col(REST_OUTLINE), STRIP_RADIUS, ImDrawFlags_None, 1.0f);
    ImGui::PopID();
    ImGui::PopStyleVar();
    return picked;
}

void palettes_group(GuiHost& host, Workbook& wb, RibbonFrameRequests& requests) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 4));
    std::optional<Rgba> current = requests.current_colour;
    std::optional<Rgba> picked;
    for (int column = 0; column < 2; column++) {
        if (column > 0) ImGui::SameLine(0, 8);
        ImGui::BeginGroup();
        for (int i = 0; i < 3; i++)
            if (std::optional<Rgba> c = palette_strip(host, PALETTE_THEMES[column * 3 + i], current)) picked = c;
        ImGui::EndGroup();
    }
    ImGui::PopStyleVar();
    if (picked) pick_colour(wb, *picked);
}
