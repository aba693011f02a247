// status_bar.cpp: the strip along the window's bottom edge: the message at the left,
// and from the right edge leftwards the zoom button, "+" and "−", the AI switch, the
// version tag and the selection statistics. What it shows is ribbon/status_bar_text.h's.
//
// Index:
//   RightToLeft      places items leftwards from the row's right edge, centred vertically
//   message_label
//   load_progress    a file being read on a thread: the bar, its step and percentage
//   status_bar       the row inside the frame's bottom panel
#include <cmath>
#include <cstdio>

#include "files/load/background_open.h"
#include "grid/grid_colours.h"
#include "model/format/display_text.h"
#include "platform/clock.h"
#include "platform/gui/ui_kit.h"
#include "ribbon/gui/ribbon_frame.h"
#include "ribbon/status_bar_text.h"

// Notices and status messages in the theme's notice and accent texts.
static ImU32 im(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

static ImU32 weak_colour() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

namespace {

struct RightToLeft {
    float right = 0, top = 0, height = 0, spacing = 0;

    // Moves the cursor to where an item `width` wide and `item_height` high ends at the
    // current right edge, and takes its space.
    void place(float width, float item_height) {
        right -= width;
        ImGui::SetCursorScreenPos(ImVec2(right, top + (height - item_height) * 0.5f));
        right -= spacing;
    }
};

}  // namespace

// `widest`: a label the button is kept as wide as (the label centred in it), so the
// buttons placed after it stay where they are when its text changes.
static bool placed_button(GuiHost& host, RightToLeft& row, const char* label, const char* hover, bool small,
                          const char* widest = nullptr) {
    ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImGuiStyle& style = ImGui::GetStyle();
    float pad_y = small ? 0 : style.FramePadding.y;
    float pad_x = small ? style.FramePadding.x * 0.5f : style.FramePadding.x;
    if (widest) {
        float w = ImGui::CalcTextSize(widest, nullptr, true).x;
        if (w > text.x) pad_x += (w - text.x) * 0.5f;
    }
    row.place(text.x + pad_x * 2, text.y + pad_y * 2);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(pad_x, pad_y));
    bool clicked = ui_button(host, label, hover);
    ImGui::PopStyleVar();
    return clicked;
}

static void placed_label(GuiHost& host, RightToLeft& row, std::string_view text, ImU32 colour) {
    ImVec2 size = ui_text_extent(text);
    row.place(size.x, size.y);
    ui_label(host, text, colour);
}

static void placed_separator(GuiHost& host, RightToLeft& row) {
    float h = row.height * 0.7f;
    row.place(1, h);
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(1, h));
    GuiPainter p = ui_window_painter(host);
    ui_paint_line(p, ImVec2(at.x + 0.5f, at.y), ImVec2(at.x + 0.5f, at.y + h), ImGui::GetColorU32(ImGuiCol_Separator),
                  1);
}

static void message_label(GuiHost& host, const Workbook& wb, float top, float height) {
    StatusMessage m = status_message(wb);
    static std::string text;  // reused: an idle frame allocates nothing
    ImU32 colour = weak_colour();
    switch (m.kind) {
        case StatusMessageKind::Notice:
            text.assign("⚠  ").append(m.text);
            colour = im(ui_theme_info(wb.canvas_style.theme).notice_text);
            break;
        case StatusMessageKind::Status:
            text.assign("◆  ").append(m.text);
            colour = im(ui_theme_info(wb.canvas_style.theme).accent_text);
            break;
        case StatusMessageKind::Hints:
        case StatusMessageKind::Ready:
            text.assign(m.text);
            break;
    }
    ImVec2 size = ui_text_extent(text);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (height - size.y) * 0.5f));
    ui_label(host, text, colour);
}

// A file being read on a thread, once that has taken half a second: a bar filled to the
// load's share done, then "Opening {file}: {step} {n}%".
static bool load_progress(GuiHost& host, const Workbook& wb, float top, float height) {
    if (!wb.background_open || !background_open_shows_progress(*wb.background_open, monotonic_ns())) return false;
    const BackgroundOpen& open = *wb.background_open;
    const uint32_t percent = load_progress_percent(open.progress);
    const LoadStep step = load_progress_view(open.progress).step;
    ImVec2 at = ImGui::GetCursorScreenPos();
    const float bar_width = 160, bar_height = std::floor(height * 0.5f);
    GuiRect bar{at.x, top + std::floor((height - bar_height) * 0.5f), at.x + bar_width, 0};
    bar.y1 = bar.y0 + bar_height;
    GuiPainter p = ui_window_painter(host);
    ui_paint_filled_rect(p, bar, IM_COL32(0xE4, 0xE0, 0xF5, 255), 3);
    GuiRect done = bar;
    done.x1 = bar.x0 + bar_width * (float)percent / 100.0f;
    const ImU32 accent = im(ui_theme_info(wb.canvas_style.theme).accent_text);
    if (percent > 0) ui_paint_filled_rect(p, done, accent, 3);
    ui_paint_rect(p, bar, IM_COL32(0xB9, 0xAE, 0xE6, 255), 3, 1);
    char text[320];
    std::snprintf(text, sizeof text, "Opening %s: %s %u%%", path_file_name_or_workbook(open.path).c_str(),
                  load_step_text(step), percent);
    ImVec2 size = ui_text_extent(text);
    ImGui::SetCursorScreenPos(ImVec2(bar.x1 + 8, top + (height - size.y) * 0.5f));
    ui_label(host, text, accent);
    return true;
}

void status_bar(Workbook& wb, GuiHost& host) {
    ImGui::PushID("##status_bar");
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 origin = ImGui::GetCursorScreenPos();
    float width = ImGui::GetContentRegionAvail().x;
    float height = ImGui::GetFrameHeight();

    RightToLeft row{origin.x + width, origin.y, height, style.ItemSpacing.x};
    char zoom_text[32];
    status_zoom_label(host.zoom, zoom_text, sizeof zoom_text);
    // As wide as the widest zoom: "+" and "−" stay under the pointer while it changes.
    if (placed_button(host, row, zoom_text, "Zoom (Ctrl+scroll) — click to reset to 100%", false, "400%")) {
        host.zoom = 1.0f;
        request_repaint(*host.repaint);
    }
    if (placed_button(host, row, "+", "Zoom in", true)) {
        host.zoom = status_zoom_step(host.zoom, STATUS_ZOOM_STEP);
        request_repaint(*host.repaint);
    }
    if (placed_button(host, row, "−", "Zoom out", true)) {
        host.zoom = status_zoom_step(host.zoom, -STATUS_ZOOM_STEP);
        request_repaint(*host.repaint);
    }
    placed_separator(host, row);
    if (placed_button(host, row, "🤖 AI", "Toggle the AI assistant panel", false))
        wb.chat.panel_open = !wb.chat.panel_open;
    placed_separator(host, row);
    placed_label(host, row, "◆ Tessarolune v0.1", weak_colour());

    if (std::optional<SelectionStats> st = selection_statistics(wb)) {
        char buf[5][64];
        std::snprintf(buf[0], sizeof buf[0], "Max: %s", general_number_text(st->max).c_str());
        std::snprintf(buf[1], sizeof buf[1], "Min: %s", general_number_text(st->min).c_str());
        std::snprintf(buf[2], sizeof buf[2], "Count: %llu", (unsigned long long)st->count);
        std::snprintf(buf[3], sizeof buf[3], "Avg: %s", general_number_text(st->sum / (double)st->count).c_str());
        std::snprintf(buf[4], sizeof buf[4], "Sum: %s", general_number_text(st->sum).c_str());
        placed_separator(host, row);
        for (int i = 0; i < 4; i++) placed_label(host, row, buf[i], 0);
        // Strong: drawn twice, a pixel apart, for a heavier stroke.
        placed_label(host, row, buf[4], 0);
        ImVec2 at = ImGui::GetItemRectMin();
        GuiPainter p{ImGui::GetWindowDrawList(), nullptr};
        ui_paint_text(p, ImVec2(at.x + 1, at.y), ImGui::GetColorU32(ImGuiCol_Text), buf[4]);
    }

    // The message last, clipped short of the right-hand items so that a long one never
    // runs under the statistics in a narrow window.
    ImGui::SetCursorScreenPos(origin);
    ImGui::PushClipRect(ImVec2(origin.x, origin.y), ImVec2(row.right, origin.y + height), true);
    if (!load_progress(host, wb, origin.y, height)) message_label(host, wb, origin.y, height);
    ImGui::PopClipRect();

    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
    ImGui::PopID();
}
