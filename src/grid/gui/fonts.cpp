// fonts.cpp: register_fonts: the definitions assembled headless (font_definitions.h)
// turned into ImGui fonts on the FreeType builder, the pictographs' stand-in glyphs
// added, the atlas built and uploaded under the text gamma.
//
// Sections: ranges, pictographs, fonts of chains, registration, fonts built ahead, lookups.
#include "grid/gui/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>
#include <thread>

#include "grid/cell_style_resolve.h"
#include "grid/font_definitions.h"
#include "platform/fonts/font_files.h"
#include "platform/gui/gui_glyphs.h"
#include "imgui_internal.h"
#include "platform/gui/gui_host.h"

// ---- ranges -------------------------------------------------------------------------------

// Cells: Latin, Greek, Cyrillic, punctuation, superscripts and subscripts, currency,
// letter-like symbols, arrows, mathematical operators and geometric shapes.
static const ImWchar TABLE_RANGES[] = {0x0020, 0x017F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x209F,
                                       0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF,
                                       0x25A0, 0x25FF, 0xFFFD, 0xFFFD, 0};
// The interface besides: technical symbols, box drawing, miscellaneous symbols,
// dingbats and supplemental arrows; its two fonts also get the pictographs'
// private-use stand-ins as custom glyphs.
static const ImWchar UI_RANGES[] = {0x0020, 0x017F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x209F, 0x20A0,
                                    0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2300, 0x23FF,
                                    0x2500, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x27F0, 0x27FF, 0xFFFD,
                                    0xFFFD, 0};

// What the first screen (the welcome screen, the ribbon, the status line) draws with, when
// the program starts without a file: the interface ranges less the letters of other
// scripts, currency and letter-like symbols. The fonts of every range follow when a text
// first needs them (register_every_range_when_needed).
static const ImWchar FIRST_SCREEN_RANGES[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0x2000, 0x209F, 0x2190, 0x21FF,
                                              0x2200, 0x22FF, 0x2300, 0x23FF, 0x2500, 0x25FF, 0x2600, 0x26FF,
                                              0x2700, 0x27BF, 0x27F0, 0x27FF, 0xFFFD, 0xFFFD, 0};

// ---- pictographs ----------------------------------------------------------------------------

namespace {
struct PictographBitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;
};
}  // namespace

// A pictograph from a monochrome emoji face, centred in a square of `side`; a
// plain box when the face lacks it.
static PictographBitmap pictograph_bitmap(FT_Face face, uint32_t code_point, int side) {
    PictographBitmap b;
    b.width = b.height = side;
    b.coverage.assign((size_t)side * side, 0);
    if (face && code_point && FT_Load_Char(face, code_point, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_Bitmap& bm = face->glyph->bitmap;
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.width > 0 && bm.rows > 0) {
            int ox = (side - (int)bm.width) / 2, oy = (side - (int)bm.rows) / 2;
            for (int y = 0; y < (int)bm.rows; y++)
                for (int x = 0; x < (int)bm.width; x++) {
                    int tx = x + ox, ty = y + oy;
                    if (tx < 0 || ty < 0 || tx >= side || ty >= side) continue;
                    b.coverage[(size_t)ty * side + tx] = bm.buffer[y * bm.pitch + x];
                }
            return b;
        }
    }
    // The box: a one-pixel outline inset by a pixel.
    for (int i = 1; i < side - 1; i++) {
        b.coverage[(size_t)1 * side + i] = b.coverage[(size_t)(side - 2) * side + i] = 255;
        b.coverage[(size_t)i * side + 1] = b.coverage[(size_t)i * side + side - 2] = 255;
    }
    return b;
}

static const char* const EMOJI_FAMILY = "Symbola";
static const char* const EMOJI_KEY = "Emoji";

static std::vector<PictographBitmap> rasterise_pictographs(const FontDefinitions& defs, int side) {
    std::vector<PictographBitmap> out;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) == 0) {
        auto it = defs.data.find(EMOJI_KEY);
        if (it != defs.data.end()) {
            const std::vector<uint8_t>& bytes = *it->second;
            if (FT_New_Memory_Face(lib, bytes.data(), (FT_Long)bytes.size(), 0, &face) == 0)
                FT_Set_Pixel_Sizes(face, 0, (FT_UInt)std::max(1, side - 2));
            else
                face = nullptr;
        }
    }
    for (int i = 0; i < GUI_PICTOGRAPH_COUNT; i++) out.push_back(pictograph_bitmap(face, GUI_PICTOGRAPHS[i].code_point, side));
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
    return out;
}

// ---- fonts of chains ------------------------------------------------------------------------

namespace {
struct InstalledFonts {
    FontDefinitions defs;  // the atlas reads their bytes: kept until the next build
    ImFont* table[30] = {};
    ImFont* monospace = nullptr;
    std::vector<uint16_t> ids;
    uint64_t registrations = 0;
    // The atlas built for the first screen is installed: the texture place of its two
    // fonts' stand-in for a missing glyph, whether cells have asked for the table fonts,
    // and whether the fonts of every range are queued.
    bool first_screen = false;
    ImVec2 fallback_uv[2] = {};
    bool table_fonts_asked = false;
    bool every_range_queued = false;
};
InstalledFonts g_fonts;
}  // namespace

static ImFont* font_of_chain(ImFontAtlas& atlas, const FontDefinitions& defs, const std::vector<std::string>& chain,
                             float size, const ImWchar* ranges) {
    ImFont* font = nullptr;
    for (const std::string& key : chain) {
        auto it = defs.data.find(key);
        if (it == defs.data.end() || it->second->empty()) continue;
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;
        cfg.MergeMode = font != nullptr;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        snprintf(cfg.Name, sizeof(cfg.Name), "%s", key.c_str());
        ImFont* f = atlas.AddFontFromMemoryTTF((void*)it->second->data(), (int)it->second->size(), size, &cfg, ranges);
        if (!font) font = f;
    }
    if (!font) {
        ImFontConfig cfg;
        cfg.SizePixels = size;
        font = atlas.AddFontDefault(&cfg);
    }
    return font;
}

// ---- registration ----------------------------------------------------------------------------

// The atlas's half of a registration: definitions, fonts, the build and the
// pictographs' pixels. It touches no GUI context, so a thread may run it before the
// first context exists (fonts built ahead).
struct BuiltFonts {
    FontDefinitions defs;
    ImFont* prop = nullptr;
    ImFont* table[30] = {};
    ImFont* monospace = nullptr;
};

// `first_screen`: the two interface fonts over FIRST_SCREEN_RANGES and no table fonts.
static BuiltFonts build_fonts(ImFontAtlas& atlas, const std::vector<uint16_t>& font_ids, float size,
                              bool first_screen = false) {
    BuiltFonts out;
    out.defs = assemble_font_definitions(font_ids, system_font_source());
    FontDefinitions& defs = out.defs;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    // The interface's symbols the symbol font lacks (DejaVu has no "✨" or "⏹")
    // come from the emoji face, last in the interface chains.
    std::vector<std::string> prop_chain = defs.families[FONT_FAMILY_PROPORTIONAL];
    std::vector<std::string> mono_chain = defs.families[FONT_FAMILY_MONOSPACE];
    if (std::optional<std::string> emoji = font_file_for_family(EMOJI_FAMILY, false);
        emoji && load_font_file(defs, EMOJI_KEY, {*emoji})) {
        prop_chain.push_back(EMOJI_KEY);
        mono_chain.push_back(EMOJI_KEY);
    }
    // The proportional family first: ImGui's default font is the atlas's first.
    std::map<std::vector<std::string>, ImFont*> built;
    const ImWchar* ui_ranges = first_screen ? FIRST_SCREEN_RANGES : UI_RANGES;
    ImFont* prop = font_of_chain(atlas, defs, prop_chain, size, ui_ranges);
    ImFont* mono = font_of_chain(atlas, defs, mono_chain, size, ui_ranges);
    for (const std::string& name : defs.table_order) {
        if (first_screen) break;
        const std::vector<std::string>& chain = defs.families[name];
        auto it = built.find(chain);
        if (it == built.end()) it = built.emplace(chain, font_of_chain(atlas, defs, chain, size, TABLE_RANGES)).first;
        out.table[table_font_slot(name.c_str())] = it->second;
    }
    // The pictographs' stand-ins in both interface fonts and every table font, so
    // that cells show them as labels do.
    int side = (int)size;
    std::vector<PictographBitmap> pictures = rasterise_pictographs(defs, side);
    std::vector<std::pair<int, int>> rects;  // rect index, picture
    std::vector<ImFont*> with_pictures = {prop, mono};
    for (const auto& [chain, f] : built)
        if (std::find(with_pictures.begin(), with_pictures.end(), f) == with_pictures.end()) with_pictures.push_back(f);
    for (ImFont* f : with_pictures)
        for (int i = 0; i < GUI_PICTOGRAPH_COUNT; i++)
            rects.emplace_back(atlas.AddCustomRectFontGlyph(f, GUI_PICTOGRAPHS[i].stand_in, side, side, float(side + 1),
                                                            ImVec2(0.5f, 0)),
                               i);
    atlas.Build();
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    atlas.GetTexDataAsAlpha8(&tex, &tw, &th);
    for (auto [index, i] : rects) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(index);
        const PictographBitmap& b = pictures[i];
        for (int y = 0; y < b.height && y < r->Height; y++)
            for (int x = 0; x < b.width && x < r->Width; x++)
                tex[(size_t)(r->Y + y) * tw + r->X + x] = b.coverage[(size_t)y * b.width + x];
    }
    out.prop = prop;
    out.monospace = mono;
    return out;
}

// Baked in pixels at the raster scale and drawn in points, so zoomed text stays sharp.
static float atlas_pixel_size(float body_points, float zoom) {
    float size = std::round(body_points * zoom);
    return size < 6 ? 6 : size;
}

// The context's half: the fonts made current, the host told, the atlas uploaded.
static void install_built_fonts(GuiHost& host, BuiltFonts&& b, const std::vector<uint16_t>& font_ids, float zoom) {
    ImGui::GetIO().FontDefault = b.prop;
    g_fonts.defs = std::move(b.defs);
    std::copy(b.table, b.table + 30, g_fonts.table);
    g_fonts.monospace = b.monospace;
    g_fonts.ids = font_ids;
    g_fonts.registrations++;
    g_fonts.first_screen = false;
    g_fonts.table_fonts_asked = false;
    g_fonts.every_range_queued = false;
    host.host_font = false;
    // The window's text at the size it has at a raster scale of 1, whatever the scale:
    // the whole pixel size baked at 1 over the one baked now.
    const float body = gui_text_size(host, GuiTextStyle::Body);
    ImGui::GetIO().FontGlobalScale = atlas_pixel_size(body, 1.0f) / atlas_pixel_size(body, zoom);
    host.font_raster_scale = zoom;
    host.baked_body_size = gui_text_size(host, GuiTextStyle::Body);
    host.font_generation++;
    host.text_gamma = read_text_gamma_setting();
    host.rebuild_fonts = [](GuiHost& h) { register_fonts(h, std::vector<uint16_t>(g_fonts.ids)); };
    if (host.textures.reload_fonts) host.textures.reload_fonts(host.textures.user);
}

static float host_zoom(const GuiHost& host) { return gui_font_raster_scale(host); }


void register_fonts(GuiHost& host, const std::vector<uint16_t>& font_ids) {
    float zoom = host_zoom(host);
    BuiltFonts b = build_fonts(*ImGui::GetIO().Fonts, font_ids, atlas_pixel_size(gui_text_size(host, GuiTextStyle::Body), zoom));
    install_built_fonts(host, std::move(b), font_ids, zoom);
}

// ---- fonts built ahead ------------------------------------------------------------------------

// Between frames: the fonts of every range, for the font ids installed last (a workbook's
// registration may have come first and needs none).
static void register_every_range(GuiHost& host) {
    if (g_fonts.first_screen) register_fonts(host, std::vector<uint16_t>(g_fonts.ids));
}

// A vertex of the frame's lists drawn with a first-screen font's stand-in glyph: a text
// the first screen's ranges lack.
static bool draws_stand_in(const ImDrawList* list) {
    if (!list) return false;
    for (const ImDrawVert& v : list->VtxBuffer)
        for (const ImVec2& uv : g_fonts.fallback_uv)
            if (v.uv.x == uv.x && v.uv.y == uv.y) return true;
    return false;
}

void register_every_range_when_needed(GuiHost& host) {
    if (!g_fonts.first_screen || g_fonts.every_range_queued || !ImGui::GetCurrentContext()) return;
    bool wanted = g_fonts.table_fonts_asked;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Windows.Size && !wanted; i++) {
        const ImGuiWindow* w = g.Windows[i];
        if (w->Active && !w->Hidden) wanted = draws_stand_in(w->DrawList);
    }
    for (int i = 0; i < g.Viewports.Size && !wanted; i++)
        for (int k = 0; k < 2 && !wanted; k++)
            if (g.Viewports[i]->DrawListsLastFrame[k] == g.FrameCount) wanted = draws_stand_in(g.Viewports[i]->DrawLists[k]);
    if (!wanted) return;
    g_fonts.every_range_queued = true;
    gui_at_next_frame(host, register_every_range);
    request_repaint(*host.repaint);
}

struct FontsAhead {
    float size = 0;
    bool first_screen = false;
    ImFontAtlas* atlas = nullptr;  // made on the thread; the context's once installed
    BuiltFonts built;
    std::jthread thread;
    ~FontsAhead() {
        if (thread.joinable()) thread.join();
        if (atlas) IM_DELETE(atlas);
    }
};

std::shared_ptr<FontsAhead> start_fonts_ahead(float body_points, bool first_screen) {
    auto ahead = std::make_shared<FontsAhead>();
    ahead->size = atlas_pixel_size(body_points, 1.0f);
    ahead->first_screen = first_screen;
    FontsAhead* a = ahead.get();
    try {
        ahead->thread = std::jthread([a] {
            ImFontAtlas* atlas = IM_NEW(ImFontAtlas)();
            a->built = build_fonts(*atlas, {}, a->size, a->first_screen);
            a->atlas = atlas;
        });
    } catch (const std::system_error&) {
        return nullptr;  // no thread: register_fonts builds them in turn
    }
    return ahead;
}

void fonts_ahead_join(FontsAhead& ahead) {
    if (ahead.thread.joinable()) ahead.thread.join();
}

bool install_fonts_ahead(GuiHost& host, FontsAhead& ahead) {
    fonts_ahead_join(ahead);
    ImGuiContext* context = ImGui::GetCurrentContext();
    float zoom = host_zoom(host);
    if (!ahead.atlas || !context || !context->FontAtlasOwnedByContext || zoom != 1.0f ||
        atlas_pixel_size(gui_text_size(host, GuiTextStyle::Body), zoom) != ahead.size)
        return false;
    ImGuiIO& io = ImGui::GetIO();
    IM_DELETE(io.Fonts);  // the backend's default font, which nothing has drawn with yet
    io.Fonts = ahead.atlas;
    ahead.atlas = nullptr;
    ImFont* fonts[2] = {ahead.built.prop, ahead.built.monospace};
    install_built_fonts(host, std::move(ahead.built), {}, zoom);
    if (ahead.first_screen) {
        g_fonts.first_screen = true;
        for (int i = 0; i < 2; i++)
            if (fonts[i] && fonts[i]->FallbackGlyph)
                g_fonts.fallback_uv[i] = ImVec2(fonts[i]->FallbackGlyph->U0, fonts[i]->FallbackGlyph->V0);
            else
                g_fonts.fallback_uv[i] = ImVec2(-1, -1);
    }
    return true;
}

// ---- lookups ----------------------------------------------------------------------------------

ImFont* table_font(const char* family) {
    // Only fonts of the current context's atlas: tests run several contexts in turn.
    ImFont* f = g_fonts.table[table_font_slot(family)];
    if (f && ImGui::GetIO().Fonts->Fonts.contains(f)) return f;
    if (g_fonts.first_screen) g_fonts.table_fonts_asked = true;  // cells drawn: the table fonts follow
    return ImGui::GetFont();
}

bool table_fonts_installed() {
    ImFont* f = g_fonts.table[0];
    return f && ImGui::GetIO().Fonts->Fonts.contains(f);
}

ImFont* monospace_font() {
    ImFont* f = g_fonts.monospace;
    return f && ImGui::GetIO().Fonts->Fonts.contains(f) ? f : ImGui::GetFont();
}

uint64_t font_registration_count() { return g_fonts.registrations; }
