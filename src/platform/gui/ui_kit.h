// ui_kit.h: the controls and the painter that window code draws with.
//
// Every control reports what it drew into the host's recorder when one is set
// (tests set it; the program never does), so a test finds a control by its
// label and clicks it on the next frame, and checks what a frame painted.
//
// Index:
//   GuiRecorder        recorded widgets (label, rectangle, enabled, hover text,
//                      selected, clicked) and paints (lines, polylines,
//                      rectangles, texts)
//   GuiWidgetLook, ui_set_look
//                      a region's own look of buttons (rounding, fill, border and
//                      text at rest, hovered and pressed, minimum size), which
//                      ImGui's style cannot say per state
//   ui_button, ui_frameless_button, ui_selectable, ui_checkbox, ui_radio, ui_begin_menu,
//   ui_menu_item, ui_begin_menu_button, ui_begin_combo, ui_label, ui_sized_label, ui_spinner
//   GuiPainter, ui_*_painter, ui_paint_*
//
// Labels follow ImGui: text after "##" is part of the identifier only and is
// neither drawn nor recorded.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/gui_host.h"

enum class GuiWidgetKind : uint8_t { Button, Selectable, Checkbox, Menu, MenuItem, Label, Radio };

struct GuiRecordedWidget {
    GuiWidgetKind kind = GuiWidgetKind::Button;
    std::string label;
    GuiRect rect;
    bool enabled = true;
    bool selected = false;  // selectables, checked boxes and menu items
    bool clicked = false;   // the control reported a click this frame
    std::string hover_text;
};

enum class GuiPaintKind : uint8_t { Line, Polyline, Rect, FilledRect, Text };

struct GuiRecordedPaint {
    GuiPaintKind kind = GuiPaintKind::Line;
    std::vector<ImVec2> points;  // Line: two; Polyline: all
    GuiRect rect;                // Rect, FilledRect; Text: where it went
    ImU32 colour = 0;
    float width = 0;             // stroke width
    std::string text;
};

struct GuiRecorder {
    std::vector<GuiRecordedWidget> widgets;
    std::vector<GuiRecordedPaint> paints;
};

// Emptied by gui_begin_frame, so the recorder holds the last frame's.
void gui_recorder_clear(GuiRecorder& recorder);

// Buttons drawn while a look is set take it; without one they are ImGui's own.
struct GuiWidgetLook {
    float rounding = 4;
    float border_width = 1;
    ImU32 rest_fill = 0, rest_border = 0, rest_text = 0;
    ImU32 hover_fill = 0, hover_border = 0, hover_text = 0;
    ImU32 pressed_fill = 0, pressed_border = 0, pressed_text = 0;  // pressed, open and selected
    ImVec2 min_size{0, 0};
    float hover_border_width = 0, pressed_border_width = 0;  // 0: border_width
};
// Sets the look of the widgets drawn next (null: none); returns the one before,
// for the caller to set back. The look must outlive its use.
const GuiWidgetLook* ui_set_look(GuiHost& host, const GuiWidgetLook* look);
const GuiWidgetLook* ui_look(const GuiHost& host);

bool ui_button(GuiHost& host, const char* label, const char* hover_text = nullptr, bool enabled = true);
// Only the label at rest; the look's hover and pressed frames when pointed at.
bool ui_frameless_button(GuiHost& host, const char* label, const char* hover_text = nullptr, bool enabled = true);
// Width 0 fits the label, so selectables sit side by side in a row.
bool ui_selectable(GuiHost& host, const char* label, bool selected, bool enabled = true,
                   const char* hover_text = nullptr, float width = 0);
bool ui_checkbox(GuiHost& host, const char* label, bool* value, bool enabled = true,
                 const char* hover_text = nullptr);
// One choice of a group: drawn chosen when `active`; true when clicked.
bool ui_radio(GuiHost& host, const char* label, bool active, bool enabled = true, const char* hover_text = nullptr);
// Pair with ImGui::EndMenu() when it returns true.
bool ui_begin_menu(GuiHost& host, const char* label, bool enabled = true);
bool ui_menu_item(GuiHost& host, const char* label, bool selected = false, bool enabled = true,
                  const char* hover_text = nullptr);
// A button that opens a popup under it; pair with ImGui::EndPopup() when it returns true.
bool ui_begin_menu_button(GuiHost& host, const char* label, const char* hover_text = nullptr, bool enabled = true);
// A drop-down showing `preview`; pair with ImGui::EndCombo() when it returns true.
// Recorded as a menu under its label, or under the preview when the label is all hidden.
bool ui_begin_combo(GuiHost& host, const char* label, const char* preview, const char* hover_text = nullptr,
                    bool enabled = true);
// A line of text, in the colour given (0: the style's text colour).
void ui_label(GuiHost& host, std::string_view text, ImU32 colour = 0);
// A line of text at a size (0: the current font size) as one laid-out item, with an
// optional hover text; 0 colour is the style's text colour.
void ui_sized_label(GuiHost& host, std::string_view text, float size, ImU32 colour = 0,
                    const char* hover_text = nullptr);
// A turning arc one text line high, recorded as the label "(spinner)"; asks for the
// frames that turn it.
void ui_spinner(GuiHost& host, ImU32 colour = 0);
// Records the last ImGui item as a control, for window code that draws its own.
void ui_record_item(GuiHost& host, GuiWidgetKind kind, std::string_view label, bool clicked,
                    bool selected = false, const char* hover_text = nullptr);

struct GuiPainter {
    ImDrawList* list = nullptr;
    GuiRecorder* recorder = nullptr;
};

GuiPainter ui_window_painter(GuiHost& host);      // the current window's layer
GuiPainter ui_foreground_painter(GuiHost& host);  // above every window

void ui_paint_line(GuiPainter& p, ImVec2 a, ImVec2 b, ImU32 colour, float width);
void ui_paint_polyline(GuiPainter& p, const ImVec2* points, int count, ImU32 colour, float width);
void ui_paint_rect(GuiPainter& p, const GuiRect& r, ImU32 colour, float rounding, float width);
void ui_paint_filled_rect(GuiPainter& p, const GuiRect& r, ImU32 colour, float rounding);
// Size 0 draws at the current font size.
void ui_paint_text(GuiPainter& p, ImVec2 pos, ImU32 colour, std::string_view text, float size = 0);
// The same, cut off at `clip` (a cell's rectangle), wrapped at `wrap_width` when above 0.
void ui_paint_text_clipped(GuiPainter& p, ImVec2 pos, ImU32 colour, std::string_view text, float size,
                           const GuiRect& clip, float wrap_width = 0);
// The text's extent at a size (0: the current font size), wrapped when `wrap_width` > 0.
ImVec2 ui_text_extent(std::string_view text, float size = 0, float wrap_width = 0);
