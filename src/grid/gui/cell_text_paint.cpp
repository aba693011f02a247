#include "grid/gui/cell_text_paint.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "grid/gui/fonts.h"
#include "grid/gui/grid_paint.h"
#include "platform/gui/gui_glyphs.h"

// Italic glyphs lean right by this share of their height above the baseline.
static constexpr float ITALIC_SHEAR = 0.2f;

static ImU32 col32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

float TableFontMeasurer::text_width(std::string_view text, const CellTextStyle& style) {
    ImFont* font = table_font(style.family);
    // Pictographs above U+FFFF are measured and drawn as their stand-ins.
    text = gui_glyph_text(text);
    return font->CalcTextSizeA(style.size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

// Sums the glyph advances one by one, each rounded to a whole unit after scaling: with a font
// baked at 26 and a style size of 13, an advance of 15 becomes 7.5 and counts as 8.
float TableFontMeasurer::fit_width(std::string_view text, const CellTextStyle& style) {
    ImFont* font = table_font(style.family);
    text = gui_glyph_text(text);
    float scale = font->FontSize > 0 ? style.size / font->FontSize : 1.0f;
    float width = 0;
    const char* s = text.data();
    const char* end = s + text.size();
    while (s < end) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, s, end);
        // Without this stop, a decode that consumes nothing would loop forever.
        if (n <= 0) break;
        s += n;
        const ImFontGlyph* g = font->FindGlyph(ImWchar(c));
        if (g) width += std::round(g->AdvanceX * scale);
    }
    return width;
}

static void record_text(GuiPainter& p, ImU32 colour, std::string_view text, const GuiRect& where) {
    if (!p.recorder) return;
    GuiRecordedPaint r;
    r.kind = GuiPaintKind::Text;
    r.colour = colour;
    r.rect = where;
    r.text = std::string(text);
    p.recorder->paints.push_back(std::move(r));
}

void paint_laid_out_text(GuiPainter& p, const TextJob& job, const LaidOutText& laid, ImVec2 origin,
                         const GuiRect& clip) {
    if (clip.x1 <= clip.x0 || clip.y1 <= clip.y0) return;
    ImDrawList* list = p.list;
    ImVec4 fine(clip.x0, clip.y0, clip.x1, clip.y1);
    for (const LaidOutRun& run : laid.runs) {
        const CellTextStyle& st = job.sections[run.section].style;
        ImFont* font = table_font(st.family);
        ImU32 colour = col32(st.colour);
        // Cut by the layout's offsets first and substituted after, since the offsets count bytes
        // of the original text.
        std::string_view glyphs = gui_glyph_text(std::string_view(job.text).substr(run.begin, run.end - run.begin));
        const char* b = glyphs.data();
        const char* e = glyphs.data() + glyphs.size();
        ImVec2 pos(origin.x + run.x, origin.y + run.y);
        float bottom = origin.y + run.line_bottom;
        // The right edge is widened by the most an italic glyph can lean, so a run whose slanted
        // tops still reach into the clip is kept.
        if (pos.x > clip.x1 || pos.x + run.width + st.size * ITALIC_SHEAR < clip.x0) continue;
        if (st.italic) {
            // Sheared quads lean past the edges the font cuts at: the clip does it.
            list->PushClipRect(ImVec2(clip.x0, clip.y0), ImVec2(clip.x1, clip.y1), true);
            int first = list->VtxBuffer.Size;
            list->AddText(font, st.size, pos, colour, b, e);
            // The baseline is taken as a fifth of the size above the line's bottom. With size 20
            // and bottom 100 it is 96: a vertex at y 81 moves right by 3, one at y 101 moves left
            // by 1.
            float base = bottom - st.size * 0.2f;
            for (int v = first; v < list->VtxBuffer.Size; v++) list->VtxBuffer[v].pos.x += (base - list->VtxBuffer[v].pos.y) * ITALIC_SHEAR;
            list->PopClipRect();
        } else {
            list->AddText(font, st.size, pos, colour, b, e, 0, &fine);
        }
        float x0 = std::max(pos.x, clip.x0), x1 = std::min(pos.x + run.width, clip.x1);
        if (x1 <= x0) continue;
        if (st.underline) grid_line(p, ImVec2(x0, bottom - 2.5f), ImVec2(x1, bottom - 2.5f), colour, 1);
        if (st.strikethrough) {
            float y = std::round(pos.y + st.size * 0.55f) + 0.5f;
            grid_line(p, ImVec2(x0, y), ImVec2(x1, y), colour, 1);
        }
    }
    // Recorded as one text per section and line, as a test reads it.
    if (!p.recorder) return;
    for (size_t i = 0; i < laid.runs.size();) {
        const LaidOutRun& a = laid.runs[i];
        size_t j = i + 1;
        while (j < laid.runs.size() && laid.runs[j].section == a.section && laid.runs[j].line_bottom == a.line_bottom) j++;
        const LaidOutRun& z = laid.runs[j - 1];
        const CellTextStyle& st = job.sections[a.section].style;
        record_text(p, col32(st.colour), std::string_view(job.text).substr(a.begin, z.end - a.begin),
                    GuiRect{origin.x + a.x, origin.y + a.y, origin.x + z.x + z.width, origin.y + a.line_bottom});
        i = j;
    }
}
