// gui_host.cpp: frames, the event list, panels, text styles, temporary values
// and textures of the window host.
//
// Index:
//   Frames         - between-frame work, begin and end
//   Zoom           - the zoom factor, Ctrl+wheel, the fonts' raster scale
//   Base font      - the host's own font until the program installs its fonts
//   Events         - key queries and consumption
//   Panels         - layout from the viewport, panel windows, drag edges
//   Windows        - ordinary windows, the corner overlay
//   Text styles
//   Temporary values, textures
#include "platform/gui/gui_host.h"

#include <cmath>
#include <filesystem>

#include "imgui_internal.h"
#include "platform/gui/ui_kit.h"

// ---- Frames ------------------------------------------------------------------

RepaintHandle gui_repaint_handle(const GuiHost& host) {
    std::shared_ptr<GuiRepaint> repaint = host.repaint;
    return RepaintHandle{[repaint] { request_repaint(*repaint); }};
}

void gui_at_next_frame(GuiHost& host, std::function<void(GuiHost&)> work) {
    host.between_frames.push_back(std::move(work));
}

void gui_run_between_frames(GuiHost& host) {
    if (!host.between_frames.empty()) {
        // Work may queue more work; that waits for the next pass.
        std::vector<std::function<void(GuiHost&)>> work;
        work.swap(host.between_frames);
        for (auto& w : work) w(host);
    }
    // The fonts are baked at the zoom once it has stood still for a frame, not at
    // every step of a wheel turn.
    bool zoom_settled = host.zoom_changed_frame < host.frame_count;
    if (host.baked_body_size != gui_text_size(host, GuiTextStyle::Body) ||
        (zoom_settled && host.font_raster_scale != gui_font_raster_scale(host))) {
        if (host.host_font)
            gui_build_base_font(host);
        else if (host.rebuild_fonts)
            host.rebuild_fonts(host);
    }
}

// ImGui's WantTextInput says a frame late that a field was closed: in the frame after
// Enter (or Tab, Escape) ended an edit it still reads true, and the keys typed then
// would go nowhere. The host notes a frame in which a field was active at its start or
// asked for text input, but none is active at its end (the field may even have become
// active and closed within it); the next frame does not count that as focus
// (gui_widget_has_focus).
static const char* const TEXT_ACTIVE_AT_START = "gui_host.text_active_at_start";
static const char* const TEXT_CLOSED_LAST_FRAME = "gui_host.text_closed_last_frame";

static bool text_field_active() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

void gui_begin_frame(GuiHost& host) {
    host.frame_count++;
    host.input.dt = ImGui::GetIO().DeltaTime;
    if (host.recorder) gui_recorder_clear(*host.recorder);
    ImGui::NewFrame();
    ImVec2 size = ImGui::GetIO().DisplaySize;
    host.free_area = GuiRect{0, 0, size.x, size.y};
    host.open_panel = GuiPanelKind::None;
    host.text_style_depth = 0;
    gui_set_temp_bool(host, TEXT_ACTIVE_AT_START, text_field_active());
}

void gui_end_frame(GuiHost& host) {
    IM_ASSERT(host.open_panel == GuiPanelKind::None && "a panel was not ended");
    const bool asked = gui_temp_bool(host, TEXT_ACTIVE_AT_START, false) || ImGui::GetCurrentContext()->WantTextInputNextFrame == 1;
    gui_set_temp_bool(host, TEXT_CLOSED_LAST_FRAME, asked && !text_field_active());
    ImGui::Render();
    host.input.events.clear();
}

// ---- Zoom -------------------------------------------------------------------------

float gui_zoom_factor(const GuiHost& host) { return host.zoom; }

void gui_set_zoom_factor(GuiHost& host, float factor) {
    if (!(factor > 0) || factor == host.zoom) return;
    host.zoom = factor;
    host.zoom_changed_frame = host.frame_count;
    // One more frame after the zoom settles bakes the font at it.
    request_repaint(*host.repaint);
}

static constexpr float ZOOM_PER_WHEEL_LINE = 1.1f;

static bool zoom_scroll(const GuiEvent& e) { return e.kind == GuiEventKind::Scroll && e.mods.ctrl && e.y != 0; }

float gui_zoom_delta(const GuiHost& host) {
    float delta = 1.0f;
    for (const GuiEvent& e : host.input.events)
        if (zoom_scroll(e)) delta *= std::pow(ZOOM_PER_WHEEL_LINE, e.y);
    return delta;
}

void gui_apply_zoom_to_io(GuiHost& host) {
    ImGuiIO& io = ImGui::GetIO();
    for (const GuiEvent& e : host.input.events)
        if (zoom_scroll(e)) {
            io.MouseWheel = 0;
            io.MouseWheelH = 0;
            break;
        }
}

// Zoomed in, the sheet's text is drawn larger than the body size: baked at the zoom it
// stays sharp, and the rest of the window draws it at its own size. Zoomed out, the
// labels keep a font baked at their size.
float gui_font_raster_scale(const GuiHost& host) { return host.zoom > 1.0f ? host.zoom : 1.0f; }

// ---- Base font -----------------------------------------------------------------

// Latin-1, Greek (AutoSum's sigma), general punctuation with the superscripts and
// subscripts (the "₂" of CO₂), arrows, mathematical operators
// (the minus sign), box drawing and shapes, miscellaneous symbols (the memory menu's
// lightning), dingbats: what the program's labels use besides ASCII.
static const ImWchar BASE_FONT_RANGES[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0x2000, 0x209F, 0x2190, 0x21FF, 0x2200,
                                           0x22FF, 0x2500, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0};

static const char* const BASE_FONT_FILES[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
};

void gui_build_base_font(GuiHost& host) {
    ImGuiIO& io = ImGui::GetIO();
    float size = gui_text_size(host, GuiTextStyle::Body);
    // Baked in pixels at the raster scale, drawn in points: text stays sharp when zoomed.
    float scale = gui_font_raster_scale(host);
    io.Fonts->Clear();
    ImFont* font = nullptr;
    for (const char* file : BASE_FONT_FILES) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) continue;
        font = io.Fonts->AddFontFromFileTTF(file, size * scale, nullptr, BASE_FONT_RANGES);
        if (font) break;
    }
    if (!font) {
        ImFontConfig config;
        config.SizePixels = size * scale;
        io.Fonts->AddFontDefault(&config);
    }
    io.Fonts->Build();
    io.FontGlobalScale = 1.0f / scale;
    host.font_raster_scale = scale;
    host.baked_body_size = size;
    host.font_generation++;
    if (host.textures.reload_fonts) host.textures.reload_fonts(host.textures.user);
}

// ---- Events ----------------------------------------------------------------------

bool gui_same_modifiers(GuiModifiers a, GuiModifiers b) {
    return a.alt == b.alt && a.ctrl == b.ctrl && a.shift == b.shift;
}

GuiModifiers gui_frame_modifiers(const GuiHost& host) {
    GuiModifiers m = host.input.mods;
    for (const GuiEvent& e : host.input.events) {
        if (e.kind != GuiEventKind::Key || !e.pressed) continue;
        m.alt |= e.mods.alt;
        m.ctrl |= e.mods.ctrl;
        m.shift |= e.mods.shift;
        m.command |= e.mods.command;
    }
    return m;
}

bool gui_key_pressed(const GuiHost& host, GuiKey key) {
    for (const GuiEvent& e : host.input.events)
        if (e.kind == GuiEventKind::Key && e.pressed && !e.consumed && e.key == key) return true;
    return false;
}

bool gui_consume_key(GuiHost& host, GuiModifiers mods, GuiKey key) {
    for (GuiEvent& e : host.input.events) {
        if (e.kind != GuiEventKind::Key || !e.pressed || e.consumed || e.key != key) continue;
        if (!gui_same_modifiers(e.mods, mods)) continue;
        e.consumed = true;
        // Widgets read ImGui's key state: make the key look held, not newly pressed.
        ImGuiIO& io = ImGui::GetIO();
        int k = (int)key;
        if (k > 0 && k < (int)IM_ARRAYSIZE(io.KeysDown) && io.KeysDownDuration[k] >= 0.0f &&
            io.KeysDownDuration[k] < io.KeyRepeatDelay)
            io.KeysDownDuration[k] = 1e-6f;
        return true;
    }
    return false;
}

bool gui_widget_has_focus(const GuiHost& host) {
    if (text_field_active()) return true;
    return ImGui::GetIO().WantTextInput && !gui_temp_bool(host, TEXT_CLOSED_LAST_FRAME, false);
}

// ---- Panels ----------------------------------------------------------------------

static ImGuiID panel_key(const char* id, const char* what) { return ImHashStr(what, 0, ImHashStr(id)); }

static void remember_panel_rect(GuiHost& host, const char* id, const GuiRect& r) {
    host.temp.SetInt(panel_key(id, "frame"), (int)(host.frame_count & 0x7fffffff));
    host.temp.SetFloat(panel_key(id, "x0"), r.x0);
    host.temp.SetFloat(panel_key(id, "y0"), r.y0);
    host.temp.SetFloat(panel_key(id, "x1"), r.x1);
    host.temp.SetFloat(panel_key(id, "y1"), r.y1);
}

GuiRect gui_panel_rect(const GuiHost& host, const char* id) {
    if (host.temp.GetInt(panel_key(id, "frame"), -1) != (int)(host.frame_count & 0x7fffffff)) return GuiRect{};
    return GuiRect{host.temp.GetFloat(panel_key(id, "x0")), host.temp.GetFloat(panel_key(id, "y0")),
                   host.temp.GetFloat(panel_key(id, "x1")), host.temp.GetFloat(panel_key(id, "y1"))};
}

static const ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                            ImGuiWindowFlags_NoSavedSettings |
                                            ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;

static bool begin_panel_window(GuiHost& host, GuiPanelKind kind, const char* id, const GuiRect& r,
                               const GuiPanelFrame& frame, ImGuiWindowFlags extra) {
    IM_ASSERT(host.open_panel == GuiPanelKind::None && "panels do not nest");
    host.open_panel = kind;
    host.open_panel_id = ImHashStr(id);
    host.open_panel_margin_y = frame.margin.y;
    remember_panel_rect(host, id, r);
    ImGui::SetNextWindowPos(ImVec2(r.x0, r.y0));
    ImGui::SetNextWindowSize(ImVec2(r.width(), r.height()));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.fill);
    ImGui::PushStyleColor(ImGuiCol_Border, frame.stroke);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.stroke ? frame.stroke_width : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, frame.margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    bool visible = ImGui::Begin(id, nullptr, PANEL_FLAGS | extra);
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    return visible;
}

// Until a panel has been measured it gets one line of widgets.
static float stored_height(GuiHost& host, const char* id, const GuiPanelFrame& frame) {
    float guess = ImGui::GetFrameHeight() + 2 * frame.margin.y;
    return host.temp.GetFloat(panel_key(id, "h"), guess);
}

bool gui_begin_top_panel(GuiHost& host, const char* id, const GuiPanelFrame& frame) {
    GuiRect& f = host.free_area;
    float h = std::fmin(stored_height(host, id, frame), std::fmax(f.height(), 0.0f));
    GuiRect r{f.x0, f.y0, f.x1, f.y0 + h};
    f.y0 += h;
    return begin_panel_window(host, GuiPanelKind::Top, id, r, frame, ImGuiWindowFlags_NoScrollbar |
                                                                          ImGuiWindowFlags_NoScrollWithMouse);
}

bool gui_begin_bottom_panel(GuiHost& host, const char* id, const GuiPanelFrame& frame) {
    GuiRect& f = host.free_area;
    float h = std::fmin(stored_height(host, id, frame), std::fmax(f.height(), 0.0f));
    GuiRect r{f.x0, f.y1 - h, f.x1, f.y1};
    f.y1 -= h;
    return begin_panel_window(host, GuiPanelKind::Bottom, id, r, frame, ImGuiWindowFlags_NoScrollbar |
                                                                             ImGuiWindowFlags_NoScrollWithMouse);
}

bool gui_begin_side_panel(GuiHost& host, const char* id, const GuiPanelFrame& frame, float start_width,
                          float min_width) {
    GuiRect& f = host.free_area;
    float w = host.temp.GetFloat(panel_key(id, "w"), start_width);
    w = std::fmin(std::fmax(w, min_width), std::fmax(f.width(), 0.0f));
    GuiRect r{f.x1 - w, f.y0, f.x1, f.y1};
    f.x1 -= w;
    return begin_panel_window(host, GuiPanelKind::Side, id, r, frame, 0);
}

bool gui_begin_central_panel(GuiHost& host, const GuiPanelFrame& frame) {
    GuiRect r = host.free_area;
    if (r.x1 < r.x0) r.x1 = r.x0;
    if (r.y1 < r.y0) r.y1 = r.y0;
    host.free_area = GuiRect{r.x0, r.y0, r.x0, r.y0};
    return begin_panel_window(host, GuiPanelKind::Central, "##central_panel", r, frame, 0);
}

// The side panel's left edge: dragging it moves the edge, within the minimum width.
static void side_panel_drag_edge(GuiHost& host, ImGuiWindow* window) {
    const float grip = 6.0f;
    ImGuiID wkey = ImHashStr("w", 0, host.open_panel_id);
    ImVec2 pos = window->Pos;
    ImVec2 size = window->Size;
    ImGui::PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), false);
    ImVec2 back = ImGui::GetCursorScreenPos();
    // The grip spans the whole height; it must not count as content, or the panel would scroll.
    ImVec2 content_max = window->DC.CursorMaxPos;
    ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y));
    ImGui::InvisibleButton("##side_panel_edge", ImVec2(grip, size.y));
    window->DC.CursorMaxPos = content_max;
    bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        window->DrawList->AddLine(ImVec2(pos.x + 1, pos.y), ImVec2(pos.x + 1, pos.y + size.y),
                                  ImGui::GetColorU32(ImGuiCol_SeparatorHovered), 2.0f);
    }
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0) {
        host.temp.SetFloat(wkey, size.x - ImGui::GetIO().MouseDelta.x);
        request_repaint(*host.repaint);
    } else if (host.temp.GetFloat(wkey, -1.0f) < 0) {
        host.temp.SetFloat(wkey, size.x);
    }
    ImGui::SetCursorScreenPos(back);
    ImGui::PopClipRect();
}

void gui_end_panel(GuiHost& host) {
    IM_ASSERT(host.open_panel != GuiPanelKind::None && "no panel is open");
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (host.open_panel == GuiPanelKind::Top || host.open_panel == GuiPanelKind::Bottom) {
        // What the content took this frame is the panel's height next frame.
        float needed = std::ceil(window->DC.CursorMaxPos.y - window->Pos.y + host.open_panel_margin_y);
        ImGuiID key = ImHashStr("h", 0, host.open_panel_id);
        float before = host.temp.GetFloat(key, -1.0f);
        if (std::fabs(needed - before) > 0.5f) {
            host.temp.SetFloat(key, needed);
            host.panels_resized = true;
            request_repaint(*host.repaint);
        }
    } else if (host.open_panel == GuiPanelKind::Side) {
        side_panel_drag_edge(host, window);
    }
    ImGui::End();
    host.open_panel = GuiPanelKind::None;
}

// ---- Windows ---------------------------------------------------------------------

bool gui_begin_window(const char* title, bool* open, ImVec2 default_size, int flags) {
    ImGui::SetNextWindowSize(default_size, ImGuiCond_FirstUseEver);
    return ImGui::Begin(title, open, ImGuiWindowFlags_NoSavedSettings | flags);
}

void gui_begin_corner_overlay(const char* id, ImVec2 inset) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImVec2 corner(vp->WorkPos.x + vp->WorkSize.x - inset.x, vp->WorkPos.y + vp->WorkSize.y - inset.y);
    ImGui::SetNextWindowPos(corner, ImGuiCond_Always, ImVec2(1.0f, 1.0f));
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_WindowBg, style.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, style.PopupBorderSize);
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoInputs);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// ---- Text styles -----------------------------------------------------------------

float gui_text_size(const GuiHost& host, GuiTextStyle style) { return host.text_styles.size[(int)style]; }

void gui_scale_text_styles(GuiHost& host, float factor) {
    for (float& s : host.text_styles.size) s *= factor;
}

void gui_push_text_style(GuiHost& host, GuiTextStyle style) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    IM_ASSERT(host.text_style_depth < (int)IM_ARRAYSIZE(host.text_style_stack));
    host.text_style_stack[host.text_style_depth++] = window->FontWindowScale;
    float base = host.baked_body_size > 0 ? host.baked_body_size : ImGui::GetFont()->FontSize;
    ImGui::SetWindowFontScale(gui_text_size(host, style) / base);
}

void gui_pop_text_style(GuiHost& host) {
    IM_ASSERT(host.text_style_depth > 0);
    ImGui::SetWindowFontScale(host.text_style_stack[--host.text_style_depth]);
}

// ---- Temporary values, textures ---------------------------------------------------

bool gui_temp_bool(const GuiHost& host, const char* key, bool fallback) {
    return host.temp.GetBool(ImHashStr(key), fallback);
}
void gui_set_temp_bool(GuiHost& host, const char* key, bool value) { host.temp.SetBool(ImHashStr(key), value); }
int gui_temp_int(const GuiHost& host, const char* key, int fallback) {
    return host.temp.GetInt(ImHashStr(key), fallback);
}
void gui_set_temp_int(GuiHost& host, const char* key, int value) { host.temp.SetInt(ImHashStr(key), value); }
float gui_temp_float(const GuiHost& host, const char* key, float fallback) {
    return host.temp.GetFloat(ImHashStr(key), fallback);
}
void gui_set_temp_float(GuiHost& host, const char* key, float value) {
    host.temp.SetFloat(ImHashStr(key), value);
}

ImTextureID gui_texture_from_rgba(GuiHost& host, const uint8_t* rgba, int width, int height) {
    if (!host.textures.create || width <= 0 || height <= 0) return nullptr;
    return host.textures.create(host.textures.user, rgba, width, height);
}

void gui_free_texture(GuiHost& host, ImTextureID texture) {
    if (host.textures.destroy && texture) host.textures.destroy(host.textures.user, texture);
}
