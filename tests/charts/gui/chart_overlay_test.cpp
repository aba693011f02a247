// The chart overlay in the headless rig: a stand-in grid window calls it the way
// the sheet grid does. Rebuilds are counted through the overlay's test seam.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <vector>

#include "charts/chart_ops.h"
#include "charts/gui/chart_overlay.h"
#include "model/chart.h"
#include "model/sheet.h"
#include "support/gui/gui_rig.h"

namespace {

struct OverlayRig {
    Sheet sheet = new_sheet("Data", 10, 4);
    ImVec2 origin{40, 60};
    GuiRect clip{40, 60, 1200, 760};
    std::optional<size_t> selected;
    uint8_t part = CHART_PART_WHOLE;
    float min_row_pitch = 0;
    GuiRig rig;

    OverlayRig()
        : rig([this](GuiHost& h) {
              ImGui::SetNextWindowPos(ImVec2(0, 0));
              ImGui::SetNextWindowSize(ImVec2(1280, 800));
              ImGui::Begin("grid", nullptr,
                           ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus |
                               ImGuiWindowFlags_NoSavedSettings);
              chart_overlay_ui(h, sheet, origin, clip, min_row_pitch, selected, part);
              ImGui::End();
          }) {
        for (int r = 0; r < 10; ++r) sheet.grid[size_t(r)][1] = Cell::make_number(r + 1);
        Chart c = new_chart(ChartKind::Column);
        c.title = "Sales";
        ChartSeries s;
        s.name = "North";
        s.values_range = ChartRange{0, 1, 9, 1};
        c.series.push_back(s);
        c.rect = ChartRect{100, 50, 500, 350};  // on screen (140, 110) .. (540, 410)
        sheet.charts.push_back(c);
        sheet.generation = 1;
    }

    // A press at p, held for `moves` frames while moving by `step`, then released.
    void drag(ImVec2 p, ImVec2 step, int moves) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = p;
        io.MouseDown[0] = true;
        press_event(p);
        rig.frame();
        for (int i = 0; i < moves; ++i) {
            io.MousePos = ImVec2(io.MousePos.x + step.x, io.MousePos.y + step.y);
            rig.frame();
        }
        io.MouseDown[0] = false;
        rig.frame();
    }
    void click(ImVec2 p) { drag(p, ImVec2(0, 0), 0); }
    void press_event(ImVec2 p) {
        GuiEvent e;
        e.kind = GuiEventKind::PointerButton;
        e.pressed = true;
        e.x = p.x;
        e.y = p.y;
        rig.host.input.events.push_back(e);
    }
};

// A mesh past 65,535 vertices on a renderer without vertex offsets: every run goes to a
// list that can address it, each index inside its list's vertices, no triangle lost or bent.
TEST(ChartOverlay, LargeMeshFitsSixteenBitIndicesWithoutVertexOffsets) {
    GuiRig rig([](GuiHost&) {});
    struct Case {
        uint32_t vertices;
        bool strip;  // triangles share vertices (i, i+1, i+2), else each its own three
        size_t lists;
    };
    for (Case c : {Case{200000, true, 4}, Case{196611, false, 4}, Case{65535, true, 2}, Case{300, false, 1}}) {
        SCOPED_TRACE(testing::Message() << c.vertices << (c.strip ? " strip" : " separate"));
        ChartMesh mesh;
        for (uint32_t i = 0; i < c.vertices; ++i) mesh.vertices.push_back(ChartVertex{float(i), float(i % 7), 0, 0, Rgba{}});
        const uint32_t triangles = c.strip ? c.vertices - 2 : c.vertices / 3;
        for (uint32_t t = 0; t < triangles; ++t)
            for (uint32_t k = 0; k < 3; ++k) mesh.indices.push_back(c.strip ? t + k : 3 * t + k);
        std::vector<std::unique_ptr<ImDrawList>> lists;
        auto fresh = [&lists]() {
            lists.push_back(std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData()));
            ImDrawList* dl = lists.back().get();
            dl->_ResetForNewFrame();
            dl->Flags = ImDrawListFlags_None;  // no vertex offsets
            dl->PushClipRect(ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f));
            dl->PushTextureID(ImGui::GetIO().Fonts->TexID);
            dl->AddRectFilled(ImVec2(0, 0), ImVec2(4, 4), IM_COL32_WHITE);  // the layer's own drawing before
            return dl;
        };
        ChartMoreLists more{[](void* ctx) { return (*static_cast<decltype(fresh)*>(ctx))(); }, &fresh};
        ImDrawList* first = fresh();
        ImDrawList* last = add_chart_mesh(first, mesh, ImVec2(10, 20), more);
        EXPECT_EQ(last, lists.back().get());
        EXPECT_EQ(lists.size(), c.lists) << "one list per 65,536 vertices, nearly";
        // Every drawn triangle, in order, with the positions it was given.
        size_t drawn = 0;
        for (size_t l = 0; l < lists.size(); ++l) {
            const ImDrawList& dl = *lists[l];
            EXPECT_LE(dl.VtxBuffer.Size, 65536);
            for (const ImDrawCmd& cmd : dl.CmdBuffer) {
                EXPECT_EQ(cmd.VtxOffset, 0u);
                for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                    const unsigned index = dl.IdxBuffer[int(cmd.IdxOffset + e)];
                    ASSERT_LT(int(index), dl.VtxBuffer.Size) << "list " << l;
                }
            }
            // Skip the rectangle each list starts with (4 vertices, 6 indices).
            for (int e = 6; e + 2 < dl.IdxBuffer.Size; e += 3, ++drawn) {
                ASSERT_LT(drawn, (size_t)triangles);
                for (int k = 0; k < 3; ++k) {
                    const ImDrawVert& v = dl.VtxBuffer[dl.IdxBuffer[e + k]];
                    const ChartVertex& want = mesh.vertices[mesh.indices[3 * drawn + size_t(k)]];
                    ASSERT_EQ(v.pos.x, want.x + 10) << "triangle " << drawn;
                    ASSERT_EQ(v.pos.y, want.y + 20) << "triangle " << drawn;
                }
            }
        }
        EXPECT_EQ(drawn, (size_t)triangles);
    }
}

// The overlay itself on a host without vertex offsets (the rig has no renderer): a
// column chart of 20,000 points goes on in lists of its own, none past 16-bit indices.
TEST(ChartOverlay, LargeChartDrawsWholeWithoutVertexOffsets) {
    OverlayRig o;
    ASSERT_EQ(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset, 0);
    o.sheet = new_sheet("Data", 20000, 4);
    for (int r = 0; r < 20000; ++r) o.sheet.grid[size_t(r)][1] = Cell::make_number(r % 97 + 1);
    Chart c = new_chart(ChartKind::Column);
    ChartSeries s;
    s.values_range = ChartRange{0, 1, 19999, 1};
    c.series.push_back(s);
    c.rect = ChartRect{100, 50, 1100, 650};
    o.sheet.charts.push_back(c);
    o.sheet.generation = 1;
    o.rig.frame(2);
    ASSERT_TRUE(o.sheet.charts[0].render_cache.data);
    const ChartMesh& mesh = o.sheet.charts[0].render_cache.data->mesh;
    ASSERT_GT(mesh.vertices.size(), 65536u) << "a picture past one list's vertices";
    const ImDrawData* data = ImGui::GetDrawData();
    ASSERT_TRUE(data && data->Valid);
    uint64_t triangles = 0;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList& dl = *data->CmdLists[l];
        EXPECT_LE(dl.VtxBuffer.Size, 65536) << dl._OwnerName;
        for (const ImDrawCmd& cmd : dl.CmdBuffer) {
            EXPECT_EQ(cmd.VtxOffset, 0u);
            for (unsigned e = 0; e < cmd.ElemCount; ++e)
                ASSERT_LT(int(dl.IdxBuffer[int(cmd.IdxOffset + e)]), dl.VtxBuffer.Size) << dl._OwnerName;
        }
        triangles += uint64_t(dl.IdxBuffer.Size) / 3;
    }
    EXPECT_GE(triangles, mesh.indices.size() / 3) << "the whole picture is drawn";
}

TEST(ChartOverlay, RebuildsOnlyWhenThePictureChanges) {
    OverlayRig o;
    o.rig.frame();
    ASSERT_EQ(o.sheet.charts[0].series[0].values.size(), 10u) << "linked values read";
    uint64_t base = chart_overlay_rebuilds;
    o.rig.frame(3);
    EXPECT_EQ(chart_overlay_rebuilds, base) << "idle frames";
    o.origin = ImVec2(20, 10);  // a scroll
    o.rig.frame();
    o.sheet.charts[0].rect = ChartRect{110, 60, 510, 360};  // a move
    o.rig.frame();
    EXPECT_EQ(chart_overlay_rebuilds, base) << "scrolls and moves shift the mesh";

    struct Change {
        const char* what;
        std::function<void()> apply;
    } changes[] = {
        {"resize", [&] { o.sheet.charts[0].rect.x1 += 30; }},
        {"zoom", [&] { ImGui::GetIO().DisplayFramebufferScale = ImVec2(2, 2); }},
        {"edge smoothing off", [&] { ImGui::GetStyle().AntiAliasedLines = ImGui::GetStyle().AntiAliasedFill = false; }},
        {"linked edit", [&] {
             o.sheet.grid[3][1] = Cell::make_number(40);
             o.sheet.generation++;
         }},
        {"font atlas rebuilt at the same size", [&] { o.rig.host.font_generation++; }},
    };
    for (const Change& c : changes) {
        uint64_t before = chart_overlay_rebuilds;
        c.apply();
        o.rig.frame(2);
        EXPECT_EQ(chart_overlay_rebuilds, before + 1) << c.what;
    }
    // A clip narrower than a pixel: nothing, not even the refresh.
    o.clip.x1 = o.clip.x0 + 0.5f;
    o.sheet.grid[4][1] = Cell::make_number(99);
    o.sheet.generation++;
    uint64_t before = chart_overlay_rebuilds;
    o.rig.frame();
    EXPECT_EQ(chart_overlay_rebuilds, before);
    EXPECT_NE(o.sheet.charts[0].data_generation, o.sheet.generation);
}

TEST(ChartOverlay, ClicksSelectPartsAndPressesOutsideClear) {
    OverlayRig o;
    o.rig.frame(2);
    // The title sits centred at the top of the inner rectangle (y from 118).
    ImVec2 title(340, 124);
    o.click(title);
    EXPECT_EQ(o.selected, std::optional<size_t>(0));
    EXPECT_EQ(o.part, CHART_PART_WHOLE) << "a first click selects the whole chart";
    o.click(title);
    EXPECT_EQ(o.part, CHART_PART_TITLE);
    o.click(ImVec2(145, 405));  // the card's margin: the whole chart again
    EXPECT_EQ(o.part, CHART_PART_WHOLE);
    o.click(ImVec2(900, 600));  // a cell
    EXPECT_FALSE(o.selected);
    // An index past the list is cleared.
    o.selected = 5;
    o.rig.frame();
    EXPECT_FALSE(o.selected);
}

// On rows drawn 21 high over a rule of 18, the chart's edges sit on their rows as drawn,
// and a drag by two drawn rows moves it by two rows of the rule: it stays on the rows the
// pointer shows.
TEST(ChartOverlay, DrawnRowsPlaceAndDragOnTheirRows) {
    OverlayRig o;
    o.sheet.default_row_height = 18;
    o.min_row_pitch = 21;
    o.sheet.charts[0].rect = ChartRect{100, 36, 500, 36 + 180};  // rows 2 to 12 by the rule
    o.rig.frame(2);
    // Rows 2 and 12 start 42 and 252 px down as drawn: the chart covers that, not 36 to 216.
    o.click(ImVec2(300, o.origin.y + 39));
    EXPECT_FALSE(o.selected) << "above its row as drawn is outside";
    o.click(ImVec2(300, o.origin.y + 248));
    EXPECT_EQ(o.selected, std::optional<size_t>(0)) << "the chart reaches down to row 12 as drawn";
    o.selected.reset();
    o.drag(ImVec2(300, o.origin.y + 100), ImVec2(0, 21), 2);
    EXPECT_FLOAT_EQ(o.sheet.charts[0].rect.y0, 36 + 36) << "two rows of 18";
    EXPECT_FLOAT_EQ(o.sheet.charts[0].rect.y1, 216 + 36);
    // The bottom edge dragged down a drawn row grows the chart by one row of the rule.
    ChartRect r = o.sheet.charts[0].rect;
    ImVec2 rz_s(o.origin.x + (r.x0 + r.x1) / 2, o.origin.y + float(drawn_rows_y(o.sheet, r.y1, 21)));
    o.drag(rz_s, ImVec2(0, 21), 1);
    EXPECT_FLOAT_EQ(o.sheet.charts[0].rect.y1, r.y1 + 18);
    EXPECT_FLOAT_EQ(o.sheet.charts[0].rect.y0, r.y0);
}

TEST(ChartOverlay, DragsMoveResizeAndScale) {
    OverlayRig o;
    o.rig.frame(2);
    // Dragging an unselected chart selects and moves it at once.
    o.drag(ImVec2(300, 300), ImVec2(10, 5), 4);
    EXPECT_EQ(o.selected, std::optional<size_t>(0));
    EXPECT_EQ(o.sheet.charts[0].rect, (ChartRect{140, 70, 540, 370}));
    // "rz_e" (right, middle) dragged far left stops 120 px right of the left edge.
    ChartRect s = o.sheet.charts[0].rect;
    ImVec2 rz_e(o.origin.x + s.x1, o.origin.y + (s.y0 + s.y1) / 2);
    o.drag(rz_e, ImVec2(-100, 0), 5);
    EXPECT_FLOAT_EQ(o.sheet.charts[0].rect.x1, s.x0 + 120);
    EXPECT_FLOAT_EQ(o.sheet.charts[0].rect.x0, s.x0);
    // With the title selected a drag anywhere moves the title, not the chart.
    o.sheet.charts[0].rect = ChartRect{100, 50, 500, 350};
    o.selected = 0;
    o.part = CHART_PART_TITLE;
    o.rig.frame();
    o.drag(ImVec2(200, 300), ImVec2(5, 5), 4);
    EXPECT_EQ(o.sheet.charts[0].rect, (ChartRect{100, 50, 500, 350}));
    ASSERT_TRUE(o.sheet.charts[0].title_offset);
    EXPECT_GT(o.sheet.charts[0].title_offset->y, 0.05f);
    EXPECT_EQ(o.part, CHART_PART_TITLE);
}

}  // namespace

#include <cstdlib>
#include "platform/gui/gui_window.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace {

// A real window: two charts over stand-in cells, the second selected with its
// handles, the first scrolled half under the clip's top edge. The picture stays in
// test-output/chart_overlay.png.
TEST(ChartOverlayWindow, SelectedChartWithHandles) {
    if (!have_program("Xvfb")) GTEST_SKIP() << "Xvfb missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    struct ScopedEnv {
        std::string name;
        std::optional<std::string> old;
        ScopedEnv(const char* n, const std::string& value) : name(n) {
            if (const char* v = getenv(n)) old = v;
            setenv(n, value.c_str(), 1);
        }
        ~ScopedEnv() {
            if (old) setenv(name.c_str(), old->c_str(), 1);
            else unsetenv(name.c_str());
        }
    } display("DISPLAY", x.display), one_thread("LP_NUM_THREADS", "0");
    Sheet sheet = new_sheet("Data", 10, 4);
    for (int r = 0; r < 10; ++r) sheet.grid[size_t(r)][1] = Cell::make_number((r * 7) % 11 + 2);
    for (int k = 0; k < 2; ++k) {
        Chart c = new_chart(k ? ChartKind::Line : ChartKind::Column);
        c.title = k ? "Trend" : "Sales";
        ChartSeries s;
        s.name = "North";
        s.values_range = ChartRange{0, 1, 9, 1};
        c.series.push_back(s);
        c.rect = k ? ChartRect{560, 140, 1040, 440} : ChartRect{60, -120, 480, 180};
        sheet.charts.push_back(c);
    }
    sheet.generation = 1;
    std::optional<size_t> selected = 1;
    uint8_t part = CHART_PART_WHOLE;
    const ImVec2 origin(20, 100);
    const GuiRect clip{20, 100, 1260, 780};
    std::vector<uint8_t> shot;
    int w = 0, h = 0, frames = 0;
    GuiWindowOptions options;
    options.title = "Overlay";
    options.app_name = "Overlay";
    options.width = 1280;
    options.height = 800;
    GuiWindowApp cb;
    cb.start = [](GuiHost&) { return true; };
    cb.frame = [&](GuiHost& host) {
        frames++;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 800));
        ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (float y = clip.y0; y < clip.y1; y += 22) dl->AddLine(ImVec2(clip.x0, y), ImVec2(clip.x1, y), IM_COL32(0xDD, 0xDD, 0xDD, 255));
        for (float x = clip.x0; x < clip.x1; x += 130) dl->AddLine(ImVec2(x, clip.y0), ImVec2(x, clip.y1), IM_COL32(0xDD, 0xDD, 0xDD, 255));
        chart_overlay_ui(host, sheet, origin, clip, 0, selected, part);
        ImGui::End();
        request_repaint(*host.repaint);
    };
    cb.after_render = [&](GuiHost& host) {
        if (frames == 4) {
            shot = gui_read_framebuffer(&w, &h);
            host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, cb);
    ASSERT_FALSE(failure) << *failure;
    ASSERT_TRUE(write_png(test_output_dir() / "chart_overlay.png", shot.data(), w, h));
    Image img{w, h, shot};
    // The "rz_se" handle of the selected chart: white inside, the selection colour around.
    int hx = int(origin.x + 1040), hy = int(origin.y + 440);
    EXPECT_GT(count_pixels_near(img, hx - 3, hy - 3, hx + 3, hy + 3, {255, 255, 255}, 10), 10);
    EXPECT_GT(count_pixels_near(img, hx - 6, hy - 6, hx + 6, hy + 6, {0x6E, 0x56, 0xCF}, 40), 10);
    // The first chart is clipped at the top of the cell area: nothing of it above.
    EXPECT_EQ(count_pixels_near(img, 100, 60, 400, 98, {255, 255, 255}, 3), 0);
    EXPECT_GT(count_pixels_near(img, 100, 102, 400, 150, {255, 255, 255}, 3), 1000);
}

}  // namespace
