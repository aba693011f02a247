// central_panel.cpp: the central panel: the active sheet's grid, or without
// sheets the welcome screen (an artwork over a column of controls).
//
// Sections: artwork index, welcome column, pictures, text art, the panel.
#include <cstring>
#include <string>

#include "app/gui/frame_steps.h"
#include "app/gui/welcome_screen.h"
#include "app/pins.h"
#include "grid/grid_colours.h"
#include "grid/gui/fonts.h"
#include "grid/gui/sheet_grid.h"
#include "grid/trace_arrows.h"
#include "imgui_internal.h"
#include "platform/environment.h"
#include "platform/gui/ui_kit.h"

// ---- artwork index ------------------------------------------------------------------------------

// The environment is read every frame until the switch button stored a value.
int current_artwork_index(const GuiHost& host) {
    // The -1 means that nothing is stored yet. A stored choice wins over QX_SPLASH_THEME, and the
    // remainder keeps it inside the artwork table.
    int stored = gui_temp_int(host, CURRENT_ARTWORK_KEY, -1);
    if (stored >= 0) return stored % WELCOME_ARTWORK_COUNT;
    return artwork_index_of_setting(env_text("QX_SPLASH_THEME"));
}

// ---- welcome column -----------------------------------------------------------------------------

static ImU32 col(Rgba c, uint8_t alpha) { return IM_COL32(c.r, c.g, c.b, alpha); }

// Both variants take their border from the accent colour and make it more opaque with each state:
// 170 (light) or 110 (dark) at rest, 220 under the pointer, 255 when pressed.
static GuiWidgetLook welcome_look(bool light, Rgba accent) {
    GuiWidgetLook l;
    l.rounding = 6;
    l.border_width = 1.0f;
    l.hover_border_width = l.pressed_border_width = 1.2f;
    if (light) {
        l.rest_fill = IM_COL32(255, 255, 255, 235);
        l.hover_fill = IM_COL32(238, 240, 248, 255);
        l.pressed_fill = IM_COL32(224, 227, 238, 255);
        l.rest_text = l.pressed_text = IM_COL32(40, 40, 40, 255);
        l.hover_text = IM_COL32(0, 0, 0, 255);
        l.rest_border = col(accent, 170);
    } else {
        l.rest_fill = IM_COL32(14, 16, 26, 200);
        l.hover_fill = IM_COL32(36, 40, 58, 215);
        l.pressed_fill = IM_COL32(8, 10, 18, 230);
        l.rest_text = l.pressed_text = IM_COL32(232, 232, 232, 255);
        l.hover_text = IM_COL32(255, 255, 255, 255);
        l.rest_border = col(accent, 110);
    }
    l.hover_border = col(accent, 220);
    l.pressed_border = col(accent, 255);
    return l;
}

static void vertical_space(float h) {
    // Even an empty Dummy is an item and would add the style's item spacing, so a height of zero
    // or less adds nothing at all.
    if (h > 0) ImGui::Dummy(ImVec2(0, h));
}

// Draws the column of controls shared by both kinds of screen. Clicks on the file buttons only set
// flags in `actions` for the caller to carry out; the artwork choice and the removal of a pin take
// effect here.
void welcome_screen_ui(GuiHost& host, const WelcomeArtwork& artwork, int artwork_index, bool dark,
                       std::vector<std::filesystem::path>& pins, WelcomeActions& actions) {
    // Only text art under a light theme gets the light look; over a picture the controls are dark
    // whatever the theme.
    bool light = artwork.kind == ArtworkKind::TextArt && !dark;
    GuiWidgetLook look = welcome_look(light, gradient_colour_at(artwork.stops, 0.55f));
    look.min_size = ImVec2(230, 40);
    const GuiWidgetLook* before = ui_set_look(host, &look);
    // With no automatic spacing, the vertical_space calls alone set the gaps, which keeps the
    // column's height predictable for the space reserved for it.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (ui_button(host, "\xF0\x9F\x93\x84  New file")) actions.new_file = true;
    vertical_space(8);
    if (ui_button(host, "\xF0\x9F\x93\x82  Browse files")) actions.browse_files = true;
    vertical_space(8);
    if (ui_button(host, "\xF0\x9F\x94\x8D  Find file")) actions.find_file = true;
    vertical_space(14);

    // The button names the artwork it switches to, not the one on show; after the last it wraps to
    // index 0.
    int next = (artwork_index + 1) % WELCOME_ARTWORK_COUNT;
    GuiWidgetLook compact = look;
    compact.min_size = ImVec2(0, 0);
    compact.rest_text = light ? IM_COL32(58, 62, 80, 220) : IM_COL32(230, 232, 242, 200);
    ui_set_look(host, &compact);
    char label[96];
    std::snprintf(label, sizeof label, "\xE2\x9C\xA8  Switch art \xC2\xB7 %s", WELCOME_ARTWORKS[next].name);
    // The current frame goes on with the artwork it was given; the stored index is read at the
    // start of the next one.
    if (ui_button(host, label, "Cycle the welcome screen artwork")) gui_set_temp_int(host, CURRENT_ARTWORK_KEY, next);
    vertical_space(16);

    ui_set_look(host, &look);
    // The rows only note which pin to remove. Erasing inside the loop would shift the later pins
    // under the running index and skip one.
    std::optional<uint64_t> unpin;
    for (uint64_t i = 0; i < pins.size(); i++) {
        pinned_file_row(host, pins[i], i, actions, unpin);
        vertical_space(4);  // 30 a row with its 26-high strip
    }
    if (unpin && *unpin < pins.size()) {
        pins.erase(pins.begin() + (ptrdiff_t)*unpin);
        actions.pins_changed = true;
    }
    vertical_space(6);
    welcome_pin_buttons(host, pins, actions);
    ImGui::PopStyleVar();
    ui_set_look(host, before);
}

// A child column of `width` centred in the panel, down to the panel's bottom.
static void begin_centred_column(float width) {
    float avail = ImGui::GetContentRegionAvail().x;
    // A panel 1000 wide with a 230 column moves the cursor right by 385. In a panel narrower than
    // the column, it starts at the left edge.
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // BeginChild takes a height of 0 as "the rest of the region" and a negative one as an offset
    // from its end, so the height is held at 1 or more.
    ImGui::BeginChild("##welcome_column", ImVec2(width, std::max(ImGui::GetContentRegionAvail().y, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
}

static void end_centred_column() { ImGui::EndChild(); }

// ---- pictures -----------------------------------------------------------------------------------

// One texture per artwork for the rest of the run, under a key from its name.
static ImTextureID artwork_texture(GuiHost& host, const WelcomeArtwork& art) {
    char key[96];
    std::snprintf(key, sizeof key, "welcome_texture:%s", art.name);
    ImGuiID id = ImHashStr(key);
    if (void* t = host.temp.GetVoidPtr(id)) return (ImTextureID)t;
    ImTextureID t = gui_texture_from_rgba(host, art.picture, (int)art.width, (int)art.height);
    // A failed upload is not stored, so the next frame tries again; until then the callers leave
    // the image out.
    if (t) host.temp.SetVoidPtr(id, (void*)t);
    return t;
}

static void record_paint(GuiHost& host, GuiPaintKind kind, ImVec2 a, ImVec2 b, ImU32 colour, const char* text) {
    if (!host.recorder) return;
    GuiRecordedPaint p;
    p.kind = kind;
    p.rect = GuiRect{a.x, a.y, b.x, b.y};
    p.colour = colour;
    p.text = text;
    host.recorder->paints.push_back(std::move(p));
}

// Text centred on a point in the proportional font.
static void centred_text(GuiHost& host, ImDrawList* dl, ImVec2 centre, float size, ImU32 colour, const char* text) {
    ImFont* font = ImGui::GetFont();
    // Measured at the size it is drawn with, not the current font size, or the text would sit off
    // centre.
    ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0, text);
    ImVec2 a(centre.x - ext.x / 2, centre.y - ext.y / 2);
    dl->AddText(font, size, a, colour, text);
    record_paint(host, GuiPaintKind::Text, a, ImVec2(a.x + ext.x, a.y + ext.y), colour, text);
}

// Paints the background into the window's own draw list, then puts the controls over it in a child
// window. Text-and-picture artwork darkens the panel and shows the picture untinted; the other
// kind dims the picture, shades it and adds a logo with a name.
static void picture_screen(GuiHost& host, const WelcomeArtwork& art, int index, bool dark,
                           std::vector<std::filesystem::path>& pins, WelcomeActions& actions, float reserved) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImRect panel = window->Rect();
    float h_avail = ImGui::GetContentRegionAvail().y;
    PictureLayout lay = picture_layout(art.kind, panel.Min.x, panel.Min.y, panel.Max.x, panel.Max.y, h_avail,
                                       art.width, art.height, reserved);
    ImDrawList* dl = window->DrawList;
    // The false replaces the current clip rectangle instead of intersecting with it, which would
    // cut the painting off at the content area.
    dl->PushClipRect(panel.Min, panel.Max, false);  // the margins too
    float w = lay.scale * (float)art.width, h = lay.scale * (float)art.height;
    ImVec2 a(lay.centre_x - w / 2, lay.centre_y - h / 2), b(lay.centre_x + w / 2, lay.centre_y + h / 2);
    ImTextureID texture = artwork_texture(host, art);
    if (art.kind == ArtworkKind::TextAndPicture) {
        dl->AddRectFilled(panel.Min, panel.Max, IM_COL32(0, 0, 0, 185));
        record_paint(host, GuiPaintKind::FilledRect, panel.Min, panel.Max, IM_COL32(0, 0, 0, 185), "");
        if (texture) dl->AddImage(texture, a, b);
        // Recorded even when there is no texture, so the recording shows the layout whether or not
        // the upload worked.
        record_paint(host, GuiPaintKind::Rect, a, b, IM_COL32_WHITE, art.name);
    } else {
        ImU32 tint = IM_COL32(196, 196, 196, 140);
        if (texture) dl->AddImage(texture, a, b, ImVec2(0, 0), ImVec2(1, 1), tint);
        record_paint(host, GuiPaintKind::Rect, a, b, tint, art.name);
        // The corners run clockwise from the top left, so the shade deepens from alpha 60 at the
        // top to 190 at the bottom, behind the controls.
        dl->AddRectFilledMultiColor(panel.Min, panel.Max, IM_COL32(6, 8, 16, 60), IM_COL32(6, 8, 16, 60),
                                    IM_COL32(6, 8, 16, 190), IM_COL32(6, 8, 16, 190));
        float logo = painting_logo_size(h_avail);
        // With 800 available the logo's centre lies 240 below the panel's top; the name follows
        // 0.62 of the logo's size further down.
        float logo_y = panel.Min.y + 0.3f * h_avail;
        centred_text(host, dl, ImVec2(lay.centre_x, logo_y), logo, col(gradient_colour_at(art.stops, 0.5f), 235),
                     "\xE2\x97\x86");
        centred_text(host, dl, ImVec2(lay.centre_x, logo_y + 0.62f * logo), painting_name_size(logo),
                     IM_COL32(245, 238, 222, 220), "Tessarolune");
    }
    dl->PopClipRect();
    vertical_space(lay.space_above);
    begin_centred_column(230);
    welcome_screen_ui(host, art, index, dark, pins, actions);
    end_centred_column();
}

// ---- text art -----------------------------------------------------------------------------------

static size_t utf8_length(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// One coloured glyph a character along the diagonal gradient; the spaces draw nothing.
static void draw_text_art(GuiHost& host, const WelcomeArtwork& art, const TextArtLayout& lay, ImFont* mono,
                          float advance) {
    ImVec2 size(advance * (float)lay.max_chars, lay.font_size * (float)lay.line_count);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > size.x) origin.x += (avail - size.x) / 2;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (uint64_t r = 0; r < art.lines.size(); r++) {
        const char* line = art.lines[r];
        size_t n = std::strlen(line);
        uint64_t c = 0;
        // `i` counts bytes and `c` characters. For a block, a space and a block, the second block
        // is at byte 4 but in column 2, so it is drawn two advances from the left.
        for (size_t i = 0; i < n; c++) {
            // The limit stops a character cut short at the end of a line from reaching past the
            // string.
            size_t len = std::min(utf8_length((unsigned char)line[i]), n - i);
            if (line[i] != ' ') {
                Rgba colour = gradient_colour_at(art.stops, text_art_t(lay, r, c));
                ImVec2 pos(origin.x + advance * (float)c, origin.y + lay.font_size * (float)r);
                dl->AddText(mono, lay.font_size, pos, col(colour, 255), line + i, line + i + len);
            }
            i += len;
        }
    }
    // Text added to a draw list takes no room in the layout; this reserves it so that the controls
    // start below the art.
    ImGui::Dummy(size);
    if (host.recorder) {
        std::string all;
        for (uint64_t r = 0; r < art.lines.size(); r++) all += (r ? "\n" : "") + std::string(art.lines[r]);
        ui_record_item(host, GuiWidgetKind::Label, all, false);
    }
}

static void text_art_screen(GuiHost& host, const WelcomeArtwork& art, int index, bool dark,
                            std::vector<std::filesystem::path>& pins, WelcomeActions& actions, float reserved) {
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImFont* mono = monospace_font();
    const char* block = "\xE2\x96\x88";
    // The block's width at size 16 lets the layout work out a font size that fits; the advance is
    // then measured again at that size.
    float g16 = mono->CalcTextSizeA(16, FLT_MAX, 0, block).x;
    TextArtLayout lay = text_art_layout(art.lines, avail.x, avail.y, reserved, g16);
    float advance = mono->CalcTextSizeA(lay.font_size, FLT_MAX, 0, block).x;
    float text_h = lay.font_size * (float)lay.line_count;
    vertical_space(text_art_space_above(avail.y, text_h, reserved));
    // Never narrower than the 230 of the controls. Art of 100 columns at an advance of 6 gives
    // 600, and the controls then move right by 185.
    float width = std::max(advance * (float)lay.max_chars, 230.0f);
    begin_centred_column(width);
    draw_text_art(host, art, lay, mono, advance);
    vertical_space(text_art_gap(lay.font_size));
    if (width > 230) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (width - 230) / 2);
    // SetCursorPosX moves only the next item. The group makes the shifted position the left edge
    // for every control in it.
    ImGui::BeginGroup();
    welcome_screen_ui(host, art, index, dark, pins, actions);
    ImGui::EndGroup();
    end_centred_column();
}

// ---- the panel ----------------------------------------------------------------------------------

CentralPanelReport central_panel(Workbook& wb, GuiHost& host) {
    CentralPanelReport report;
    // Also false when there are no sheets, since no index is below 0; only then, or with an index
    // past the end, does the welcome screen appear.
    if (wb.active_sheet < wb.sheets.size()) {
        drop_stale_trace_state(wb);  // arrows of another sheet or of changed formulas
        GridEditOutputs out;
        draw_sheet_grid(host, wb, wb.sheets[wb.active_sheet], wb.trace_arrows.get(), out);
        if (out.edited_cell) report.edited_cell = EditedCell{out.edited_cell->row, out.edited_cell->col};
        report.pending_undo = std::move(out.pending_undo);
        return report;
    }
    if (!wb.pinned_files) wb.pinned_files = load_pins();  // once per workbook, even when empty
    int index = current_artwork_index(host);
    const WelcomeArtwork& art = WELCOME_ARTWORKS[index];
    bool dark = ui_theme_info(wb.canvas_style.theme).dark_base;
    // Uses the number of pins before drawing, so a pin removed in this frame changes the layout in
    // the next.
    float reserved = reserved_controls_height(wb.pinned_files->size());
    if (art.kind == ArtworkKind::TextArt)
        text_art_screen(host, art, index, dark, *wb.pinned_files, report.welcome, reserved);
    else
        picture_screen(host, art, index, dark, *wb.pinned_files, report.welcome, reserved);
    return report;
}
