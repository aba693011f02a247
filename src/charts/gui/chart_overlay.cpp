// chart_overlay.cpp: chart layers over the grid.
//
// Sections: the render cache (build, copy), decorations and handles, one chart,
// chart_overlay_ui.
#include "charts/gui/chart_overlay.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charts/chart_layout.h"
#include "charts/chart_overlay_rules.h"
#include "charts/gui/chart_draw_list_painter.h"
#include "model/sheet.h"

uint64_t chart_overlay_rebuilds = 0;

namespace {

constexpr ImU32 SELECTION = IM_COL32(0x6E, 0x56, 0xCF, 255);

static_assert(sizeof(ChartVertex) == sizeof(ImDrawVert), "chart vertices copy as ImGui's");

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

ChartPoint pt(ImVec2 v) { return ChartPoint{v.x, v.y}; }
ImVec2 vec(ChartPoint p) { return ImVec2(p.x, p.y); }

ChartPaintSettings paint_settings(const GuiHost& host) {
    const ImGuiIO& io = ImGui::GetIO();
    const ImGuiStyle& style = ImGui::GetStyle();
    ChartPaintSettings s;
    s.pixels_per_point = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1;
    s.smooth_edges = style.AntiAliasedLines || style.AntiAliasedFill;
    s.smoothing_width = s.smooth_edges ? 1.0f : 0.0f;
    s.font_texture = (uint64_t)(uintptr_t)io.Fonts->TexID;
    s.font_generation = host.font_generation;
    return s;
}

// ---- the render cache -----------------------------------------------------------------------

// Paints the chart into a private draw list that is never shown and takes the
// triangles out as one mesh with 32-bit indices.
void build_mesh(const Chart& chart, ChartRect screen, const ChartLayout& layout, ChartMesh& mesh) {
    ImDrawList list(ImGui::GetDrawListSharedData());
    list.Flags = ImGui::GetDrawListSharedData()->InitialFlags;  // the edge smoothing of a window's list
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f));
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    ChartDrawListPainter painter(&list, ImGui::GetFont());
    paint_chart(chart, painter, screen, layout);
    mesh.vertices.resize(size_t(list.VtxBuffer.Size));
    if (list.VtxBuffer.Size) std::memcpy((void*)mesh.vertices.data(), list.VtxBuffer.Data, sizeof(ImDrawVert) * size_t(list.VtxBuffer.Size));
    mesh.indices.clear();
    mesh.indices.reserve(size_t(list.IdxBuffer.Size));
    for (const ImDrawCmd& cmd : list.CmdBuffer)
        for (unsigned i = 0; i < cmd.ElemCount; ++i)
            mesh.indices.push_back(uint32_t(list.IdxBuffer[int(cmd.IdxOffset + i)]) + cmd.VtxOffset);
    mesh.texture_id = (uint64_t)(uintptr_t)ImGui::GetIO().Fonts->TexID;
    chart_overlay_rebuilds++;
}

}  // namespace

ImDrawList* add_chart_mesh(ImDrawList* dl, const ChartMesh& mesh, ImVec2 d, ChartMoreLists more) {
    size_t tri = 0, n = mesh.indices.size() / 3;
    while (tri < n) {
        // Without vertex offsets a list addresses 65,536 vertices: a run takes what is left.
        const bool offsets = (dl->Flags & ImDrawListFlags_AllowVtxOffset) != 0;
        const uint32_t vertices_left = offsets ? 65535 : 65535 - std::min(dl->_VtxCurrentIdx, 65535u);  // vertices a run stays under
        uint32_t lo = UINT32_MAX, hi = 0;
        size_t end = tri;
        while (end < n) {
            uint32_t a = mesh.indices[3 * end], b = mesh.indices[3 * end + 1], c = mesh.indices[3 * end + 2];
            uint32_t nlo = std::min({lo, a, b, c}), nhi = std::max({hi, a, b, c});
            if (nhi - nlo + 1 >= vertices_left) break;
            lo = nlo;
            hi = nhi;
            ++end;
        }
        if (end == tri) {
            // The list is full: the run goes on in a fresh one, if there is one.
            if (offsets || dl->_VtxCurrentIdx == 0) return dl;  // one triangle spans more than a run: not a mesh we made
            ImDrawList* next = more.next ? more.next(more.context) : nullptr;
            if (!next) return dl;  // no list to go on in: the rest is left out
            dl = next;
            continue;
        }
        int vtx = int(hi - lo + 1), idx = int(3 * (end - tri));
        dl->PrimReserve(idx, vtx);
        ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
        const ImDrawVert* src = reinterpret_cast<const ImDrawVert*>(mesh.vertices.data()) + lo;
        for (int i = 0; i < vtx; ++i) {
            ImDrawVert v = src[i];
            v.pos.x += d.x;
            v.pos.y += d.y;
            dl->_VtxWritePtr[i] = v;
        }
        for (size_t t = 3 * tri; t < 3 * end; ++t) *dl->_IdxWritePtr++ = ImDrawIdx(base + (mesh.indices[t] - lo));
        dl->_VtxWritePtr += vtx;
        dl->_VtxCurrentIdx += unsigned(vtx);
        tri = end;
    }
    return dl;
}

namespace {

// Whole physical pixels, halves away from zero.
float whole_pixels(float points, float ppp) { return std::round(points * ppp) / ppp; }

// The lists a large mesh goes on in on a renderer without vertex offsets: each a child
// window over the layer that takes no input, drawn after the layer's own list.
struct MeshLists {
    ImRect area;
    GuiRect clip;
    int opened = 0;
    ImDrawList* open = nullptr;  // the child's list while its window is open
};

void close_mesh_list(MeshLists& m) {
    if (!m.open) return;
    m.open->PopClipRect();
    ImGui::EndChild();
    m.open = nullptr;
}

ImDrawList* next_mesh_list(void* context) {
    MeshLists& m = *static_cast<MeshLists*>(context);
    close_mesh_list(m);
    if (m.opened >= 64) return nullptr;  // over four million vertices: the rest is left out
    char id[16];
    std::snprintf(id, sizeof id, "mesh%d", m.opened++);
    ImGui::SetCursorScreenPos(m.area.Min);
    ImGui::BeginChild(id, m.area.GetSize(), false,
                      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoDecoration |
                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse);
    m.open = ImGui::GetWindowDrawList();
    m.open->PushClipRect(ImVec2(m.clip.x0, m.clip.y0), ImVec2(m.clip.x1, m.clip.y1), true);
    return m.open;
}

// Returns the list the picture ended in, where what is drawn over it goes.
ImDrawList* paint_cached(Chart& chart, ImDrawList* dl, ChartRect screen, const ChartLayout& layout, const ChartPaintSettings& ps,
                         MeshLists& lists) {
    uint64_t hash = chart_content_hash(chart, ps);
    float w = screen.x1 - screen.x0, h = screen.y1 - screen.y0;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    std::unique_lock<std::mutex> lock = lock_chart_render_cache(chart.render_cache);
    std::optional<ChartRenderData>& data = chart.render_cache.data;
    if (!data || data->content_hash != hash || data->size[0] != w || data->size[1] != h ||
        data->font_atlas_size[0] != uint64_t(atlas->TexWidth) || data->font_atlas_size[1] != uint64_t(atlas->TexHeight)) {
        chart.render_cache.poisoned = true;
        data.emplace();
        build_mesh(chart, screen, layout, data->mesh);
        data->content_hash = hash;
        data->size[0] = w;
        data->size[1] = h;
        data->font_atlas_size[0] = uint64_t(atlas->TexWidth);
        data->font_atlas_size[1] = uint64_t(atlas->TexHeight);
        data->position[0] = screen.x0;
        data->position[1] = screen.y0;
        chart.render_cache.poisoned = false;
    }
    if (!data) die("cache filled above");
    ImVec2 d(whole_pixels(screen.x0 - data->position[0], ps.pixels_per_point),
             whole_pixels(screen.y0 - data->position[1], ps.pixels_per_point));
    ImDrawList* last = add_chart_mesh(dl, data->mesh, d, ChartMoreLists{next_mesh_list, &lists});
    close_mesh_list(lists);  // its list stays the frame's, drawn over the layer's
    return last;
}

// ---- decorations and handles ----------------------------------------------------------------

ImRect rect_of(ChartRect r) { return ImRect(r.x0, r.y0, r.x1, r.y1); }

ImRect cut(ImRect r, const GuiRect& clip) {
    r.ClipWithFull(ImRect(clip.x0, clip.y0, clip.x1, clip.y1));
    return r;
}

// A drag-only square; this frame's drag movement, (0, 0) when not dragged.
ImVec2 drag_square(const char* id, ImVec2 centre, float half, const GuiRect& clip, bool* hovered_or_active) {
    ImRect area = cut(ImRect(centre.x - half, centre.y - half, centre.x + half, centre.y + half), clip);
    *hovered_or_active = false;
    if (area.GetWidth() < 1 || area.GetHeight() < 1) return ImVec2(0, 0);
    ImGui::SetCursorScreenPos(area.Min);
    ImGui::InvisibleButton(id, area.GetSize());
    *hovered_or_active = ImGui::IsItemHovered() || ImGui::IsItemActive();
    // The press frame's delta is the pointer's way to the handle, not a drag.
    if (!ImGui::IsItemActive() || ImGui::IsItemActivated()) return ImVec2(0, 0);
    return ImGui::GetIO().MouseDelta;
}

// The solid square at a part's bottom-right corner that scales or resizes it.
ImVec2 corner_drag_handle(ImDrawList* dl, ImVec2 centre, float half, const char* id, const GuiRect& clip) {
    bool hot = false;
    ImVec2 d = drag_square(id, centre, half, clip, &hot);
    dl->AddRectFilled(ImVec2(centre.x - half, centre.y - half), ImVec2(centre.x + half, centre.y + half), SELECTION, 2);
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
    return d;
}

ImGuiMouseCursor handle_cursor(const ChartResizeHandle& h) {
    bool horizontal = h.left || h.right, vertical = h.top || h.bottom;
    if (horizontal && vertical) return (h.left == h.top) ? ImGuiMouseCursor_ResizeNWSE : ImGuiMouseCursor_ResizeNESW;
    return horizontal ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS;
}

ChartRect grown(ChartRect r, float g) { return ChartRect{r.x0 - g, r.y0 - g, r.x1 + g, r.y1 + g}; }
bool contains(ChartRect r, ImVec2 p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// ---- one chart ------------------------------------------------------------------------------

struct FrameState {
    ChartOverlaySelection selection;
    float min_row_pitch = 0;
};

// The screen rectangle of a chart: columns as the rule counts them, rows as drawn, both
// at the sheet's zoom, as the grid draws its cells.
ChartRect drawn_screen_rect(const Sheet& sheet, ImVec2 origin, const ChartRect& r, float pitch) {
    const float z = sheet_zoom_scale(sheet);
    return ChartRect{origin.x + r.x0 * z, origin.y + float(drawn_rows_y(sheet, r.y0, pitch)) * z, origin.x + r.x1 * z,
                     origin.y + float(drawn_rows_y(sheet, r.y1, pitch)) * z};
}

// A move of `d` screen pixels of the edge at sheet y, in sheet pixels.
float rule_move(const Sheet& sheet, float y, float d, float pitch) {
    if (d == 0) return 0;
    d /= sheet_zoom_scale(sheet);
    return float(chart_rows_y(sheet, drawn_rows_y(sheet, y, pitch) + d, pitch) - y);
}

// The whole chart moved by `d` on screen.
void move_chart_on_screen(const Sheet& sheet, Chart& chart, ImVec2 d, float pitch) {
    apply_chart_move(chart, ChartPoint{d.x / sheet_zoom_scale(sheet), rule_move(sheet, chart.rect.y0, d.y, pitch)});
}

void chart_layer(GuiHost& host, Sheet& sheet, size_t index, ChartRect screen, const GuiRect& clip, bool selected,
                 uint8_t part, FrameState& frame) {
    Chart& chart = sheet.charts[index];
    ImGuiIO& io = ImGui::GetIO();
    // The layer covers the chart and its handles, never more than the clip.
    ImRect area = cut(rect_of(grown(screen, 8)), clip);
    if (area.GetWidth() < 1 || area.GetHeight() < 1) return;
    char name[48];
    std::snprintf(name, sizeof name, "chart_overlay##%zu", index);
    ImGui::SetNextWindowPos(area.Min);
    ImGui::SetNextWindowSize(area.GetSize());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    // Not NoBringToFrontOnFocus: ImGui puts such a window behind all others when it
    // is created, which would be under the grid. The grid's window has that flag
    // instead, so a click on a cell never covers the charts.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    bool open = ImGui::Begin(name, nullptr, flags);
    ImGui::PopStyleVar(3);
    // The chart editor window stays above every chart layer, even one just clicked.
    if (ImGuiWindow* editor = ImGui::FindWindowByName("Chart"))
        if (editor->Active || editor->WasActive) ImGui::BringWindowToDisplayBehind(ImGui::GetCurrentWindow(), editor);
    if (!open) {
        ImGui::End();
        return;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
    ChartLayout layout;
    {
        ChartDrawListPainter measure(dl, ImGui::GetFont());
        layout = compute_chart_layout(chart, measure, screen);
    }
    MeshLists lists{area, clip};
    ImDrawList* const layer_list = dl;
    dl = paint_cached(chart, dl, screen, layout, paint_settings(host), lists);
    if (dl != layer_list) dl->PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
    const ChartRect inner = chart_inner_rect(screen);

    ChartEdgeMoves edges;
    ImVec2 plot_move(0, 0), scale_move(0, 0);
    bool scale_title = false, handle_hot = false;
    if (selected) {
        dl->AddRect(ImVec2(screen.x0, screen.y0), ImVec2(screen.x1, screen.y1), SELECTION, 3, 0, 1.5f);
        if (part == CHART_PART_WHOLE) {
            for (const ChartResizeHandle& h : CHART_RESIZE_HANDLES) {
                ImVec2 c = vec(chart_handle_centre(h, screen));
                bool hot = false;
                ImVec2 d = drag_square(h.id, c, 7.5f, clip, &hot);
                dl->AddRectFilled(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), IM_COL32_WHITE, 2);
                dl->AddRect(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), SELECTION, 2, 0, 1.5f);
                if (hot) {
                    ImGui::SetMouseCursor(handle_cursor(h));
                    handle_hot = true;
                }
                if (h.left) edges.left += d.x, edges.moves_left |= d.x != 0;
                if (h.top) edges.top += d.y, edges.moves_top |= d.y != 0;
                if (h.right) edges.right += d.x;
                if (h.bottom) edges.bottom += d.y;
            }
        } else if (part == CHART_PART_TITLE || part == CHART_PART_LEGEND) {
            const std::optional<ChartRect>& r = part == CHART_PART_TITLE ? layout.title_rect : layout.legend_rect;
            if (r) {
                ChartRect o = grown(*r, 2);
                dl->AddRect(ImVec2(o.x0, o.y0), ImVec2(o.x1, o.y1), SELECTION, 2, 0, 1);
                scale_move = corner_drag_handle(dl, ImVec2(r->x1, r->y1), 9, part == CHART_PART_TITLE ? "title_scale" : "legend_scale", clip);
                scale_title = part == CHART_PART_TITLE;
            }
        } else if (part == CHART_PART_PLOT_AREA) {
            ChartRect o = grown(layout.plot_rect, 2);
            dl->AddRect(ImVec2(o.x0, o.y0), ImVec2(o.x1, o.y1), SELECTION, 2, 0, 1);
            plot_move = corner_drag_handle(dl, ImVec2(layout.plot_rect.x1, layout.plot_rect.y1), 11, "plot_resize", clip);
        }
    }

    // The body, below the handles for hit-testing (they were submitted first).
    ImRect body = cut(rect_of(screen), clip);
    bool clicked = false, dragging = false;
    ImVec2 drag(0, 0);
    if (body.GetWidth() >= 1 && body.GetHeight() >= 1) {
        ImGui::SetCursorScreenPos(body.Min);
        ImGui::InvisibleButton("body", body.GetSize());
        bool active = ImGui::IsItemActive();
        ImGuiStorage* store = ImGui::GetStateStorage();
        ImGuiID drag_key = ImGui::GetItemID();
        bool was_dragging = store->GetBool(drag_key, false);
        if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            dragging = true;
            // The first frame past the threshold takes the whole way from the press.
            drag = was_dragging ? io.MouseDelta : ImVec2(io.MousePos.x - io.MouseClickedPos[0].x, io.MousePos.y - io.MouseClickedPos[0].y);
        }
        clicked = ImGui::IsItemDeactivated() && !was_dragging && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        store->SetBool(drag_key, dragging || (active && was_dragging));
        bool hovered = ImGui::IsItemHovered();
        if (hovered && !handle_hot) {
            ChartPoint p = pt(io.MousePos);
            bool on_part = (layout.title_rect && contains(grown(*layout.title_rect, 3), io.MousePos)) ||
                           (layout.legend_rect && contains(grown(*layout.legend_rect, 3), io.MousePos)) ||
                           contains(layout.plot_rect, io.MousePos);
            (void)p;
            ImGui::SetMouseCursor(selected && on_part ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
        }
    }
    dl->PopClipRect();
    if (dl != layer_list) layer_list->PopClipRect();
    ImGui::End();

    if (!selected) {
        if (clicked || dragging) frame.selection.clicked = index;
        if (dragging) move_chart_on_screen(sheet, chart, drag, frame.min_row_pitch);
        return;
    }
    if (plot_move.x != 0 || plot_move.y != 0) {
        apply_plot_resize(chart, layout, inner, pt(plot_move));
    } else if (scale_move.x != 0 || scale_move.y != 0) {
        const ChartRect& r = scale_title ? *layout.title_rect : *layout.legend_rect;
        float& scale = scale_title ? chart.title_scale : chart.legend_scale;
        scale = scaled_chart_text(scale, scale_move.x, r.x1 - r.x0);
    } else if (edges.any()) {
        edges.left /= sheet_zoom_scale(sheet);
        edges.right /= sheet_zoom_scale(sheet);
        edges.top = rule_move(sheet, chart.rect.y0, edges.top, frame.min_row_pitch);
        edges.bottom = rule_move(sheet, chart.rect.y1, edges.bottom, frame.min_row_pitch);
        apply_chart_resize(chart, edges);
    } else if (dragging) {
        frame.selection.clicked = index;
        if (part == CHART_PART_WHOLE) move_chart_on_screen(sheet, chart, drag, frame.min_row_pitch);
        else apply_part_drag(chart, ChartPart(part), layout, inner, pt(drag));
    } else if (clicked) {
        frame.selection.clicked = index;
        frame.selection.chosen = pick_chart_part(layout, io.MousePos.x > -1e30f ? std::optional<ChartPoint>(pt(io.MousePos)) : std::nullopt);
    }
}

}  // namespace

void chart_overlay_ui(GuiHost& host, Sheet& sheet, ImVec2 origin, const GuiRect& clip, float min_row_pitch,
                      std::optional<size_t>& selected_chart, uint8_t& drag_state, std::span<const Sheet> workbook) {
    if (sheet.charts.empty()) return;
    if (clip.x1 - clip.x0 < 1) return;
    if (selected_chart && *selected_chart >= sheet.charts.size()) selected_chart.reset();
    // Asked from the grid's own window: false over a chart layer, menu, popup or window.
    bool over_grid = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows);
    std::vector<ChartRect> screens;
    screens.reserve(sheet.charts.size());
    FrameState frame;
    frame.min_row_pitch = min_row_pitch;
    const ChartRect clip_rect{clip.x0, clip.y0, clip.x1, clip.y1};
    for (size_t i = 0; i < sheet.charts.size(); ++i) {
        Chart& chart = sheet.charts[i];
        refresh_chart_data(chart, sheet, workbook);
        ChartRect screen = drawn_screen_rect(sheet, origin, chart.rect, min_row_pitch);
        screens.push_back(screen);
        if (!chart_rect_visible(screen, clip_rect)) continue;
        chart_layer(host, sheet, i, screen, clip, selected_chart == i, drag_state, frame);
    }
    std::optional<ChartPoint> press;
    if (over_grid)
        for (const GuiEvent& e : host.input.events)
            if (e.kind == GuiEventKind::PointerButton && e.pressed && e.button == 0) {
                ChartPoint p{e.x, e.y};
                if (p.x >= clip.x0 && p.x <= clip.x1 && p.y >= clip.y0 && p.y <= clip.y1) press = p;
            }
    std::optional<uint64_t> selected;
    if (selected_chart) selected = *selected_chart;
    finish_chart_selection(frame.selection, press, screens, selected, drag_state);
    if (selected) selected_chart = size_t(*selected);
    else selected_chart.reset();
}
