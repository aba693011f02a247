// gui_host.h: the window host over Dear ImGui 1.86, the layer every piece of
// window code draws through. It fills what 1.86 lacks and the program relies on.
//
// A frame, as the window (gui_window.h) or a test rig runs it:
//   gui_run_between_frames(host)   work 1.86 forbids inside a frame (font atlas)
//   gui_begin_frame(host)          ImGui::NewFrame, panel layout restarts
//   ... window code: panels, windows, the event list, repaint requests ...
//   gui_end_frame(host)            ImGui::Render, the event list is emptied
//
// Index:
//   GuiKey, GuiModifiers, GuiEvent, GuiInput
//                        the frame's input events (1.86 has no event queue); key
//                        presses include OS auto-repeats; Copy is Ctrl+C, Paste is
//                        Ctrl+V or Shift+Insert and carries the clipboard text
//   gui_key_pressed, gui_consume_key, gui_widget_has_focus
//   GuiPanelFrame, gui_begin_*_panel, gui_end_panel
//                        docking-free panels: top panels stack downwards, bottom
//                        panels upwards, side panels inwards from the right, the
//                        central panel takes the rest; each an undecorated fixed
//                        window; top and bottom take the height their content
//                        needed last frame, side panels have a drag edge
//   gui_begin_window     an ordinary window with an open flag and a default size
//   gui_begin_corner_overlay  a small popup-framed area anchored to a corner
//   GuiTextStyle, gui_push_text_style, gui_scale_text_styles
//   gui_temp_*           per-context values under fixed identifiers
//   gui_texture_from_rgba, gui_free_texture
//   gui_at_next_frame    queue work for between frames
//   gui_zoom_*           the GUI zoom factor (ImGui 1.86 has none): the program
//                        works in points; the window divides its size and the
//                        pointer by the factor, multiplies the framebuffer scale,
//                        and rebakes the font at the factor once it has settled
//   requests             clipboard_out, focus_requested, close_requested: the
//                        window carries them out after the frame
//
// Repaints: the host holds a shared GuiRepaint (platform/repaint.h); any thread
// may call request_repaint / request_repaint_after on it. Without input or a due
// request the window sleeps and runs no frame.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "platform/repaint.h"
#include "platform/repaint_request.h"

struct GuiRecorder;  // ui_kit.h: what a frame's widgets and painters did, for tests

// ---- Input -------------------------------------------------------------------

// Key codes; the values are GLFW's, so the window maps them one to one.
enum class GuiKey : uint16_t {
    None = 0,
    Space = 32,
    Apostrophe = 39,
    Comma = 44, Minus = 45, Period = 46, Slash = 47,
    Num0 = 48, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Semicolon = 59, Equal = 61,
    A = 65, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Escape = 256, Enter = 257, Tab = 258, Backspace = 259, Insert = 260, Delete = 261,
    Right = 262, Left = 263, Down = 264, Up = 265,
    PageUp = 266, PageDown = 267, Home = 268, End = 269,
    F1 = 290, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    KeypadEnter = 335,
};

// "command" is Ctrl on this platform.
struct GuiModifiers {
    bool alt = false, ctrl = false, shift = false, command = false;
};
inline constexpr GuiModifiers GUI_NO_MODS{};
inline constexpr GuiModifiers GUI_CTRL{false, true, false, true};
inline constexpr GuiModifiers GUI_SHIFT{false, false, true, false};
inline constexpr GuiModifiers GUI_CTRL_SHIFT{false, true, true, true};
inline constexpr GuiModifiers GUI_ALT{true, false, false, false};
bool gui_same_modifiers(GuiModifiers a, GuiModifiers b);

enum class GuiEventKind : uint8_t { Key, Text, PointerButton, Scroll, Drop, Copy, Paste };

struct GuiEvent {
    GuiEventKind kind = GuiEventKind::Key;
    GuiKey key = GuiKey::None;  // Key
    bool pressed = false;       // Key, PointerButton: press (true) or release
    bool repeat = false;        // Key: an OS auto-repeat, which counts as a press
    bool consumed = false;      // taken by gui_consume_key for the rest of the frame
    GuiModifiers mods;          // at the time of the event
    int button = 0;             // PointerButton: 0 left, 1 right, 2 middle
    float x = 0, y = 0;         // PointerButton: position; Scroll: delta in lines
    std::string text;           // Text: one character; Drop: a path; Paste: the clipboard text
};

struct GuiInput {
    std::vector<GuiEvent> events;  // this frame's, in arrival order
    GuiModifiers mods;             // held at the start of the frame
    float dt = 0;                  // seconds since the previous frame
};

// ---- Panels ------------------------------------------------------------------

struct GuiRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

// Fill, stroke and inner margins of a panel.
struct GuiPanelFrame {
    ImU32 fill = IM_COL32(248, 248, 248, 255);
    ImU32 stroke = 0;  // 0: no stroke
    float stroke_width = 0;
    ImVec2 margin{8, 8};
};

enum class GuiPanelKind : uint8_t { None, Top, Bottom, Side, Central };

// ---- Text styles -------------------------------------------------------------

enum class GuiTextStyle : uint8_t { Body = 0, Small, Strong, Heading, Monospace, Count };

struct GuiTextStyles {
    float size[(int)GuiTextStyle::Count] = {14.0f, 10.0f, 14.0f, 18.0f, 13.0f};  // points
};

// ---- The host ----------------------------------------------------------------

// What draws textures: the window's OpenGL, or a test rig's fake.
struct GuiTextureBackend {
    ImTextureID (*create)(void* user, const uint8_t* rgba, int width, int height) = nullptr;
    void (*destroy)(void* user, ImTextureID texture) = nullptr;
    // Uploads the font atlas again after it was rebuilt.
    void (*reload_fonts)(void* user) = nullptr;
    void* user = nullptr;
};

struct GuiHost {
    ImGuiContext* imgui = nullptr;
    GuiInput input;
    std::shared_ptr<GuiRepaint> repaint = std::make_shared<GuiRepaint>();
    GuiTextStyles text_styles;
    GuiTextureBackend textures;
    GuiRecorder* recorder = nullptr;  // set by tests only

    // The zoom factor of the sheet grid (1 = 100 %), shared by the tabs; the active
    // sheet's zoom follows it.
    float zoom = 1.0f;

    // The system clipboard's plain text, read at once; none when it holds no text.
    // The window sets it; unset (a headless run) the clipboard holds nothing.
    std::function<std::optional<std::string>()> read_clipboard_text;

    // Requests the window carries out after the frame.
    std::optional<std::string> clipboard_out;
    bool focus_requested = false;
    bool close_requested = false;

    // Frames begun so far, and those the window put on the screen (a frame whose panels
    // changed their heights is laid out again first; a test rig shows none).
    uint64_t frame_count = 0;
    uint64_t frames_shown = 0;
    bool panels_resized = false;  // in this frame a top or bottom panel took another height

    uint64_t zoom_changed_frame = 0;  // gui_set_zoom_factor's last change
    float font_raster_scale = 1.0f;  // the scale the base font was last baked at
    // Pixel data of uploaded font atlases is dropped (the memory profiles ask for it).
    bool drop_texture_data = false;

    // Internal: layout of this frame and values kept between frames.
    GuiRect free_area;                 // what the panels have not taken yet
    GuiPanelKind open_panel = GuiPanelKind::None;
    uint32_t open_panel_id = 0;
    float open_panel_margin_y = 0;
    int text_style_depth = 0;
    float text_style_stack[8] = {};
    ImGuiStorage temp;                 // gui_temp_* and remembered panel sizes
    std::vector<std::function<void(GuiHost&)>> between_frames;
    float baked_body_size = 0;         // size the base font was rasterised at
    bool host_font = true;             // the host builds the atlas until the program's fonts take it over
    // Bumped at every rebuild of the font atlas: glyphs move even when its size stays,
    // so pictures cached with the old atlas are rebuilt. Whoever rebuilds it bumps it.
    uint64_t font_generation = 0;
    // Exponent on glyph coverage when the font texture is uploaded (the registration sets it).
    float text_gamma = 1.0f;
    // Builds the program's fonts again when the body size changed (set by the registration).
    std::function<void(GuiHost&)> rebuild_fonts;
};

// The host's font: the body size of the text styles, rebuilt between frames
// when that size changed. Called by the window and by test rigs.
void gui_build_base_font(GuiHost& host);

void gui_run_between_frames(GuiHost& host);
void gui_begin_frame(GuiHost& host);
void gui_end_frame(GuiHost& host);

// The handle a worker thread keeps to ask this window for a frame.
RepaintHandle gui_repaint_handle(const GuiHost& host);

// Runs `work` between this frame and the next (before ImGui::NewFrame).
void gui_at_next_frame(GuiHost& host, std::function<void(GuiHost&)> work);

// The GUI zoom factor, 1 at the start.
float gui_zoom_factor(const GuiHost& host);
void gui_set_zoom_factor(GuiHost& host, float factor);
// The factor by which this frame's Ctrl+wheel turns ask to zoom (1: none).
float gui_zoom_delta(const GuiHost& host);
// The window's part, after its backend filled ImGui's input and before the frame
// begins: a Ctrl+wheel turn zooms instead of scrolling. The factor zooms the sheet
// grid only (sheet_zoom_scale); the window keeps its size.
void gui_apply_zoom_to_io(GuiHost& host);
// The scale the fonts are baked at: the factor when above 1, else 1.
float gui_font_raster_scale(const GuiHost& host);

// An unconsumed press (auto-repeats included) of the key this frame, any modifiers.
bool gui_key_pressed(const GuiHost& host, GuiKey key);
// Takes the first unconsumed press of the key with exactly these modifiers (alt,
// ctrl, shift): no later query and no ImGui widget sees it this frame.
bool gui_consume_key(GuiHost& host, GuiModifiers mods, GuiKey key);
// The modifiers held at the start of the frame, with those of this frame's key presses:
// a chord typed faster than a frame (Ctrl down, key, Ctrl up) still counts as one.
GuiModifiers gui_frame_modifiers(const GuiHost& host);
// A widget has keyboard focus (a text field is being edited).
bool gui_widget_has_focus(const GuiHost& host);

// Each panel begun must be ended with gui_end_panel, whatever begin returned.
bool gui_begin_top_panel(GuiHost& host, const char* id, const GuiPanelFrame& frame);
bool gui_begin_bottom_panel(GuiHost& host, const char* id, const GuiPanelFrame& frame);
bool gui_begin_side_panel(GuiHost& host, const char* id, const GuiPanelFrame& frame, float start_width,
                          float min_width);
bool gui_begin_central_panel(GuiHost& host, const GuiPanelFrame& frame);
void gui_end_panel(GuiHost& host);
// The rectangle a panel took this frame (empty before it was begun).
GuiRect gui_panel_rect(const GuiHost& host, const char* id);

// An ordinary movable window; pair with ImGui::End(). `flags` add ImGui window flags.
bool gui_begin_window(const char* title, bool* open, ImVec2 default_size, int flags = 0);
// A popup-framed, auto-sized area whose bottom-right corner sits `inset`
// points in from the viewport's bottom-right corner; pair with ImGui::End().
void gui_begin_corner_overlay(const char* id, ImVec2 inset);

float gui_text_size(const GuiHost& host, GuiTextStyle style);
// Multiplies every text style's size; the base font follows at the next frame.
void gui_scale_text_styles(GuiHost& host, float factor);
// Draws following text of the current window at the style's size until popped.
void gui_push_text_style(GuiHost& host, GuiTextStyle style);
void gui_pop_text_style(GuiHost& host);

// Per-context values under fixed identifiers; they last until changed.
bool gui_temp_bool(const GuiHost& host, const char* key, bool fallback);
void gui_set_temp_bool(GuiHost& host, const char* key, bool value);
int gui_temp_int(const GuiHost& host, const char* key, int fallback);
void gui_set_temp_int(GuiHost& host, const char* key, int value);
float gui_temp_float(const GuiHost& host, const char* key, float fallback);
void gui_set_temp_float(GuiHost& host, const char* key, float value);

// A texture from rows of RGBA bytes, top row first, filtered linearly.
ImTextureID gui_texture_from_rgba(GuiHost& host, const uint8_t* rgba, int width, int height);
void gui_free_texture(GuiHost& host, ImTextureID texture);
