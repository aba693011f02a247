// The welcome screen of a workbook without sheets: in the headless rig (the
// controls, the switch button, the pinned rows and buttons, the trace state
// kept or dropped by the central panel) and in a real window under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/gui/welcome_screen.h"
#include "app/gui/workbook_frame.h"
#include "app/pins.h"
#include "grid/gui/fonts.h"
#include "grid/trace_arrows.h"
#include "model/sheet.h"
#include "platform/file_dialog.h"
#include "platform/gui/gui_window.h"
#include "support/gui/gui_rig.h"
#include "support/gui/xvfb_kit.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Icons are written as UTF-8 bytes and belong to the label together with the two spaces after
// them: the lookup in the screenshot test compares whole strings.
const char* NEW_FILE = "\xF0\x9F\x93\x84  New file";
const char* BROWSE = "\xF0\x9F\x93\x82  Browse files";
const char* FIND = "\xF0\x9F\x94\x8D  Find file";
const char* UNPIN = "\xE2\x9C\x95";
const char* PIN_SHEETS = "\xF0\x9F\x93\x8C Pin sheets\xE2\x80\xA6";
const char* PIN_FOLDER = "\xF0\x9F\x93\x8C Pin folder\xE2\x80\xA6";
const std::string FOLDER_ICON = "\xF0\x9F\x93\x81  ", FILE_ICON = "\xF0\x9F\x93\x84  ";

// The button names the artwork a click would bring, not the one on show, so finding
// switch_label(1) means artwork 0 is up. The index goes straight into the table and must lie
// inside it.
std::string switch_label(int next) { return std::string("\xE2\x9C\xA8  Switch art \xC2\xB7 ") + WELCOME_ARTWORKS[next].name; }

// HOME a temporary folder holding pins.json, APPDATA unset, no splash setting.
struct WelcomeHome {
    // Members are built in the order declared, and home reads dir.path, so dir has to come first.
    // They go in reverse order, so the folder outlives the variable that points at it.
    TempDir dir;
    ScopedEnv appdata{"APPDATA", std::nullopt};
    ScopedEnv home{"HOME", dir.path.string()};
    ScopedEnv theme{"QX_SPLASH_THEME", std::nullopt};
    // Only the path is formed here. A test that writes the file beforehand must create its parent
    // folders first; the pin buttons have to manage without that.
    fs::path pins() const { return dir.path / ".config" / "Tessarolune" / "pins.json"; }
};

// The text art's recorded label (its lines joined by line breaks).
const GuiRecordedWidget* art_label(const GuiRig& rig) {
    // A line break inside the label tells the art from the one-line labels. The result points into
    // the recorder's list, so use it before that list changes; it is null when a painting is
    // shown.
    for (const GuiRecordedWidget& w : rig.recorder.widgets)
        if (w.kind == GuiWidgetKind::Label && w.label.find('\n') != std::string::npos) return &w;
    return nullptr;
}

// A missing widget measures -1, which equals no expected size, so the check fails with a readable
// number instead of following a null pointer.
float width_of(const GuiRecordedWidget* w) { return w ? w->rect.width() : -1; }
float height_of(const GuiRecordedWidget* w) { return w ? w->rect.height() : -1; }

}  // namespace

TEST(WelcomeScreen, ControlsAndTheSwitchButton) {
    WelcomeHome home;
    Workbook wb = new_workbook_record();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    for (const char* b : {NEW_FILE, BROWSE, FIND}) {
        ASSERT_TRUE(rig.find(b)) << b;
        EXPECT_EQ(width_of(rig.find(b)), 230) << b;
        EXPECT_EQ(height_of(rig.find(b)), 40) << b;
    }
    // y grows downwards: a bottom edge above the next top edge means the buttons are stacked
    // without overlap.
    EXPECT_LT(rig.find(NEW_FILE)->rect.y1, rig.find(BROWSE)->rect.y0);
    EXPECT_LT(rig.find(BROWSE)->rect.y1, rig.find(FIND)->rect.y0);
    const GuiRecordedWidget* art = art_label(rig);
    ASSERT_TRUE(art) << "artwork 0, the banner";
    // One character of the banner takes three bytes in UTF-8, hence the three-byte prefix.
    EXPECT_EQ(art->label.substr(0, 3), "\xE2\x96\x88");
    EXPECT_LT(art->rect.y1, rig.find(NEW_FILE)->rect.y0) << "the art above the buttons";
    // The buttons are 230 wide, so this is x0 + 115; the art's own midpoint may be off by 2 for
    // rounding.
    const float centre = (rig.find(NEW_FILE)->rect.x0 + rig.find(NEW_FILE)->rect.x1) / 2;
    EXPECT_NEAR((art->rect.x0 + art->rect.x1) / 2, centre, 2) << "one centred column";
    ASSERT_TRUE(rig.find(switch_label(1)));
    EXPECT_EQ(rig.find(switch_label(1))->hover_text, "Cycle the welcome screen artwork");
    EXPECT_TRUE(rig.find(PIN_SHEETS));
    EXPECT_TRUE(rig.find(PIN_FOLDER));

    // The setting picks the start and is read every frame until the button stores a value.
    {
        // The number wraps round the ten artworks: 13 gives 3, so the button offers 4. Nothing has
        // been clicked yet, so no stored value hides the setting.
        ScopedEnv theme("QX_SPLASH_THEME", "13");
        rig.frame();
        EXPECT_TRUE(rig.find(switch_label(4))) << "artwork 3, a painting";
        EXPECT_FALSE(art_label(rig)) << "paintings draw no text art";
        EXPECT_TRUE(rig.find(NEW_FILE));
        // A leading plus sign is accepted: 8 is shown and 9 offered.
        setenv("QX_SPLASH_THEME", "+8", 1);
        rig.frame();
        EXPECT_TRUE(rig.find(switch_label(9)));
        ASSERT_TRUE(rig.click(switch_label(9)));
        rig.frame();
        // The click stores the artwork that was offered. The default of -1 keeps "nothing stored"
        // apart from artwork 0, which the next click stores.
        EXPECT_EQ(gui_temp_int(rig.host, CURRENT_ARTWORK_KEY, -1), 9);
        EXPECT_TRUE(rig.find(switch_label(0))) << "artwork 9 names Synthwave next";
        ASSERT_TRUE(rig.click(switch_label(0)));
        rig.frame();
        EXPECT_EQ(gui_temp_int(rig.host, CURRENT_ARTWORK_KEY, -1), 0);
        EXPECT_TRUE(rig.find(switch_label(1))) << "artwork 0 again";
        // Read again, 5 would make the button offer 6; it still offers 1 because the stored 0 is
        // used.
        setenv("QX_SPLASH_THEME", "5", 1);
        rig.frame();
        EXPECT_TRUE(rig.find(switch_label(1))) << "the stored value wins over the setting";
    }

    // "New file" turns this tab into a one-sheet workbook; the grid replaces the screen.
    ASSERT_TRUE(rig.click(NEW_FILE));
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.sheets[0].name, "Sheet1");
    // The click has changed the workbook already; one more frame records what is drawn for it now.
    rig.frame();
    EXPECT_FALSE(rig.find(FIND));
}

TEST(WelcomeScreen, PinnedRows) {
    WelcomeHome home;
    fs::create_directories(home.dir.path / "books");
    write_file_text(home.dir.path / "books" / "q1.csv", "a,b\n1,2\n");
    fs::path folder = home.dir.path / "books", file = home.dir.path / "books" / "q1.csv",
             gone = home.dir.path / "gone";
    fs::create_directories(home.pins().parent_path());

    // The art with no pins, for the comparison below.
    Workbook plain = new_workbook_record();
    // A list that is already set, even an empty one, counts as loaded, so this workbook does not
    // go to pins.json.
    plain.pinned_files = PinList{};
    GuiRig plain_rig([&](GuiHost& h) { update_workbook_frame(plain, h); });
    plain_rig.frame(2);
    ASSERT_TRUE(art_label(plain_rig));
    // The rectangle is copied because it is compared with another rig's art much later.
    GuiRect plain_art = art_label(plain_rig)->rect;

    // Written before the second workbook's first frame, the point at which its list is loaded. The
    // three entries cover an existing folder, an existing file and a path that was never created.
    write_file_text(home.pins(), "[\"" + folder.string() + "\", \"" + file.string() + "\", \"" + gone.string() + "\"]");
    Workbook wb = new_workbook_record();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    ASSERT_TRUE(wb.pinned_files);
    ASSERT_EQ(wb.pinned_files->size(), 3u);
    const GuiRecordedWidget* f = rig.find(FOLDER_ICON + "books");
    ASSERT_TRUE(f) << "a folder";
    // The row shows just the last part of the path; the full path is in the hover text.
    EXPECT_EQ(f->hover_text, folder.string());
    EXPECT_EQ(width_of(f), 200);
    EXPECT_EQ(height_of(f), 26);
    ASSERT_TRUE(rig.find(FILE_ICON + "q1.csv"));
    ASSERT_TRUE(rig.find(FILE_ICON + "gone")) << "a folder that is gone shows as a file";
    EXPECT_EQ(rig.count(UNPIN), 3);
    EXPECT_EQ(width_of(rig.find(UNPIN)), 22);
    EXPECT_EQ(rig.find(UNPIN)->hover_text, "Unpin");
    EXPECT_GT(rig.find(FILE_ICON + "q1.csv")->rect.y0, rig.find(switch_label(1))->rect.y1);
    EXPECT_GT(rig.find(PIN_SHEETS)->rect.y0, rig.find(FILE_ICON + "gone")->rect.y1) << "pin buttons under the rows";
    // Three pins reserve 90 more: the art is smaller and sits higher.
    ASSERT_TRUE(art_label(rig));
    // Both checks are needed: a smaller height alone could leave the bottom edge where it was, and
    // the rows need that room.
    EXPECT_LT(art_label(rig)->rect.height(), plain_art.height());
    EXPECT_LT(art_label(rig)->rect.y1, plain_art.y1);

    // The file is read once for this workbook.
    write_file_text(home.pins(), "[]");
    rig.frame();
    EXPECT_EQ(wb.pinned_files->size(), 3u);

    // Unpinning the first of three rewrites the file with the other two.
    ASSERT_TRUE(rig.click(UNPIN, 0));
    EXPECT_EQ(*wb.pinned_files, (PinList{file, gone}));
    // The file held an empty array a moment ago, so the two entries come from the list in memory,
    // which is written out whole.
    EXPECT_EQ(read_file_text(home.pins()), "[\"" + file.string() + "\",\"" + gone.string() + "\"]");

    // A deleted folder opens as a file (and fails as one); a file loads in place.
    rig.frame();
    ASSERT_TRUE(rig.click(FILE_ICON + "gone"));
    // The failed open leaves the workbook without sheets, so the welcome screen and its rows
    // remain for the next click.
    EXPECT_TRUE(wb.sheets.empty());
    EXPECT_TRUE(wb.error_notice);
    EXPECT_FALSE(wb.quick_open);
    ASSERT_TRUE(rig.click(FILE_ICON + "q1.csv"));
    ASSERT_EQ(wb.sheets.size(), 1u);
    EXPECT_EQ(wb.path, file);
    // Loading the good file also clears the notice left by the failed one.
    EXPECT_FALSE(wb.error_notice);
}

TEST(WelcomeScreen, PinFolderOpensQuickOpenAndPinButtonsSkipDuplicates) {
    WelcomeHome home;
    fs::create_directories(home.dir.path / "books");
    write_file_text(home.dir.path / "books" / "q1.csv", "a\n");
    fs::path folder = home.dir.path / "books", file = folder / "q1.csv";
    FileDialogs saved = file_dialogs();
    std::vector<FileDialogFilter> asked;
    file_dialogs().open_files = [&](const std::vector<FileDialogFilter>& filters) {
        asked = filters;
        // The file comes three times, the last with a "." step in its path. That spelling is
        // unequal as a plain path comparison, so the pins must compare normalised paths to end up
        // with one entry.
        return std::vector<fs::path>{file, file, folder / "." / "q1.csv"};
    };
    // The trailing slash plays the same part for folders; the list keeps the first spelling.
    file_dialogs().open_folders = [&]() { return std::vector<fs::path>{folder, fs::path(folder.string() + "/")}; };

    Workbook wb = new_workbook_record();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    EXPECT_TRUE(wb.pinned_files && wb.pinned_files->empty()) << "no file: an empty list";
    ASSERT_TRUE(rig.click(PIN_SHEETS));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].name, "Spreadsheets");
    EXPECT_EQ(asked[0].extensions, (std::vector<std::string>{"csv", "tsv", "txt", "xlsx", "xlsm", "xlsb", "xls", "ods"}));
    EXPECT_EQ(*wb.pinned_files, (PinList{file})) << "the same file once";
    // Nothing in this test creates the .config folders, so the pin button has to make them before
    // it can write.
    EXPECT_EQ(read_file_text(home.pins()), "[\"" + file.string() + "\"]");
    rig.frame();
    ASSERT_TRUE(rig.click(PIN_SHEETS));
    EXPECT_EQ(wb.pinned_files->size(), 1u) << "pinning it again keeps one entry";
    rig.frame();
    ASSERT_TRUE(rig.click(PIN_FOLDER));
    EXPECT_EQ(*wb.pinned_files, (PinList{file, folder}));
    EXPECT_EQ(read_file_text(home.pins()), "[\"" + file.string() + "\",\"" + folder.string() + "\"]");

    // A pinned folder opens quick open on it.
    rig.frame();
    ASSERT_TRUE(rig.click(FOLDER_ICON + "books"));
    ASSERT_TRUE(wb.quick_open);
    // Quick open lists the folder's contents, here its one file, and leaves the workbook without
    // sheets until something is chosen.
    EXPECT_EQ(wb.quick_open->files, (std::vector<fs::path>{file}));
    EXPECT_TRUE(wb.sheets.empty());
    file_dialogs() = saved;
}

// With neither variable there is no place for pins.json. Pinning must still change the list, and
// the next frame must draw a row from it.
TEST(WelcomeScreen, BothVariablesUnsetPinsStayInMemory) {
    TempDir dir;
    ScopedEnv appdata("APPDATA", std::nullopt), home("HOME", std::nullopt);
    FileDialogs saved = file_dialogs();
    file_dialogs().open_folders = [&]() { return std::vector<fs::path>{dir.path}; };
    Workbook wb = new_workbook_record();
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    rig.frame(2);
    ASSERT_TRUE(rig.click(PIN_FOLDER));
    EXPECT_EQ(*wb.pinned_files, (PinList{dir.path}));
    rig.frame();
    EXPECT_EQ(rig.count(UNPIN), 1);
    file_dialogs() = saved;
}

// The central panel keeps the arrows while the sheet and its formulas stay.
TEST(WelcomeScreen, TraceStateAcrossFrames) {
    WelcomeHome home;
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    // A second sheet is there only to be switched to at the end.
    wb.sheets.push_back(new_sheet("Sheet2", 30, 30));
    // Row 0, column 1 is B1, which reads A1 and so has one precedent to trace. The revision is
    // raised beside each direct cell edit, so that a frame can tell that the formulas changed.
    set_cell_from_input(wb.sheets[0], 0, 1, "=A1");
    wb.sheets[0].formula_revision++;
    GuiRig rig([&](GuiHost& h) { update_workbook_frame(wb, h); });
    // The panel runs once before any arrows exist, so the frames checked below come after it has
    // met this sheet and revision.
    rig.frame();
    wb.selection = Selection{0, 1, 0, 1};
    trace_precedents_level(wb);
    ASSERT_TRUE(wb.trace_arrows);
    rig.frame(3);
    EXPECT_TRUE(wb.trace_arrows) << "same sheet, same formulas";
    // E5 is not part of the traced pair A1 and B1, yet the arrows go: a formula edit elsewhere on
    // the sheet is enough.
    set_cell_from_input(wb.sheets[0], 4, 4, "=B1");
    wb.sheets[0].formula_revision++;
    rig.frame();
    EXPECT_FALSE(wb.trace_arrows) << "a formula edit";
    // The arrows are traced afresh and survive a frame under the new revision, so their loss
    // further down can only come from the sheet switch.
    wb.selection = Selection{0, 1, 0, 1};
    trace_precedents_level(wb);
    ASSERT_TRUE(wb.trace_arrows);
    rig.frame();
    EXPECT_TRUE(wb.trace_arrows);
    activate_sheet(wb, 1);
    rig.frame();
    EXPECT_FALSE(wb.trace_arrows) << "a sheet switch";
}

// What a user sees: the banner in its diagonal gradient over the buttons; a
// painting under the logo and the name; two pinned rows.
TEST(WelcomeScreen, ScreenshotsUnderXvfb) {
    ScopedXvfbDisplay x;
    if (!x.start()) GTEST_SKIP() << "Xvfb missing";
    // Mesa's software renderer reads this variable; 0 makes it draw without worker threads. It has
    // to be set before the window creates its OpenGL context.
    setenv("LP_NUM_THREADS", "0", 1);
    WelcomeHome home;
    fs::create_directories(home.dir.path / "books");
    write_file_text(home.dir.path / "books" / "q1.csv", "a\n");
    GuiWindowOptions options;
    options.title = "Tessarolune";
    options.app_name = "Tessarolune";
    options.width = 1100;
    options.height = 760;
    Workbook wb = new_workbook_record();
    GuiRecorder recorder;
    std::vector<GuiRecordedWidget> banner_widgets, pin_widgets;
    std::vector<GuiRecordedPaint> painting_paints;
    std::vector<uint8_t> banner_shot, painting_shot, pins_shot;
    int w = 0, h = 0, frames = 0;
    GuiWindowApp callbacks;
    callbacks.start = [&](GuiHost& host) {
        // With the recorder attached before the first frame, each picture can be paired with the
        // rectangles recorded for it.
        host.recorder = &recorder;
        register_fonts(host, {});
        return true;
    };
    // The frame count, starting at 1, is the script: banner read after frame 6, painting chosen at
    // 8 and read after 12, banner and pins set at 14 and read after 18. Changes are made before
    // the update, so they show in that same frame, and the gaps let the screen settle.
    callbacks.frame = [&](GuiHost& host) {
        frames++;
        if (frames == 8) gui_set_temp_int(host, CURRENT_ARTWORK_KEY, 3);
        if (frames == 14) {
            gui_set_temp_int(host, CURRENT_ARTWORK_KEY, 0);
            wb.pinned_files = PinList{home.dir.path / "books", home.dir.path / "books" / "q1.csv"};
        }
        update_workbook_frame(wb, host);
        // No input arrives, so each frame asks for the next; without that the count might never
        // reach 18 and the window would stay open.
        request_repaint(*host.repaint);
    };
    callbacks.after_render = [&](GuiHost& host) {
        // The comma makes both copies one statement under the if: pixels and widget rectangles
        // must come from the same frame to match.
        if (frames == 6) banner_shot = gui_read_framebuffer(&w, &h), banner_widgets = recorder.widgets;
        if (frames == 12) painting_shot = gui_read_framebuffer(&w, &h), painting_paints = recorder.paints;
        if (frames == 18) {
            pins_shot = gui_read_framebuffer(&w, &h), pin_widgets = recorder.widgets;
            // Ends the window's run, which lets run_test_window return and the checks begin.
            host.close_requested = true;
        }
    };
    std::optional<std::string> failure = run_test_window(options, callbacks);
    ASSERT_FALSE(failure) << *failure;
    fs::path banner_png = test_output_dir() / "welcome_banner.png", painting_png = test_output_dir() / "welcome_painting.png",
             pins_png = test_output_dir() / "welcome_pins.png";
    // All three pictures share w and h, as nothing resizes the window between the shots.
    ASSERT_TRUE(write_png(banner_png, banner_shot.data(), w, h));
    ASSERT_TRUE(write_png(painting_png, painting_shot.data(), w, h));
    ASSERT_TRUE(write_png(pins_png, pins_shot.data(), w, h));
    // The return type is spelled out because the two returns, a pointer and nullptr, would
    // otherwise deduce different types.
    auto find = [](const std::vector<GuiRecordedWidget>& ws, const std::string& label) -> const GuiRecordedWidget* {
        for (const GuiRecordedWidget& x : ws)
            if (x.label == label) return &x;
        return nullptr;
    };

    // The banner: the first stop's lilac at its top-left, the last stop's gold at its bottom-right.
    std::optional<Image> img = read_png(banner_png);
    ASSERT_TRUE(img);
    const GuiRecordedWidget* art = nullptr;
    for (const GuiRecordedWidget& x : banner_widgets)
        if (x.kind == GuiWidgetKind::Label && x.label.find('\n') != std::string::npos) art = &x;
    ASSERT_TRUE(art);
    int ax0 = (int)art->rect.x0, ay0 = (int)art->rect.y0, ax1 = (int)art->rect.x1, ay1 = (int)art->rect.y1;
    int aw = ax1 - ax0, ah = ay1 - ay0;
    // The gradient runs diagonally, so its end colours gather in opposite corners. For art of 500
    // by 90 this searches 100 by 30 pixels at the top left, and the next check the same at the
    // bottom right.
    EXPECT_GT(count_pixels_near(*img, ax0, ay0, ax0 + aw / 5, ay0 + ah / 3, {196, 174, 255}, 30), 50) << banner_png;
    EXPECT_GT(count_pixels_near(*img, ax1 - aw / 5, ay1 - ah / 3, ax1, ay1, {255, 200, 75}, 40), 50) << banner_png;
    // The middle colour lies on a slanted band, so the search takes the middle third over the full
    // height.
    EXPECT_GT(count_pixels_near(*img, ax0 + aw / 3, ay0, ax0 + 2 * aw / 3, ay1, {255, 79, 216}, 50), 50)
        << "the magenta in the middle: " << banner_png;
    const GuiRecordedWidget* nf = find(banner_widgets, NEW_FILE);
    ASSERT_TRUE(nf);
    EXPECT_GT(nf->rect.y0, art->rect.y1);
    // A recorded widget proves only that the button was laid out; dark pixels prove that its text
    // was really drawn.
    EXPECT_GT(count_dark_pixels(*img, (int)nf->rect.x0, (int)nf->rect.y0, (int)nf->rect.x1, (int)nf->rect.y1), 40)
        << "its icon and label: " << banner_png;
    EXPECT_TRUE(find(banner_widgets, switch_label(1)));

    // The painting covers the panel; the logo glyph in the gradient's middle colour over it.
    std::optional<Image> painting = read_png(painting_png);
    ASSERT_TRUE(painting);
    const GuiRecordedPaint* logo = nullptr;
    const GuiRecordedPaint* picture = nullptr;
    for (const GuiRecordedPaint& p : painting_paints) {
        // On a painting the logo and picture are recorded as paints, not widgets; the picture's
        // paint carries the artwork's name.
        if (p.kind == GuiPaintKind::Text && p.text == "\xE2\x97\x86") logo = &p;
        if (p.kind == GuiPaintKind::Rect && p.text == WELCOME_ARTWORKS[3].name) picture = &p;
    }
    ASSERT_TRUE(logo);
    ASSERT_TRUE(picture);
    // Half a pixel of slack at either side of the 1100-wide window.
    EXPECT_LE(picture->rect.x0, 0.5f);
    EXPECT_GE(picture->rect.x1, 1099.5f) << "full width";
    EXPECT_GT(count_pixels_near(*painting, (int)logo->rect.x0, (int)logo->rect.y0, (int)logo->rect.x1,
                                (int)logo->rect.y1, {250, 220, 160}, 30),
              200)
        << painting_png;
    bool named = false;
    for (const GuiRecordedPaint& p : painting_paints) named = named || (p.kind == GuiPaintKind::Text && p.text == "Tessarolune");
    EXPECT_TRUE(named);

    // Two pinned rows under the switch button, each with its text drawn.
    std::optional<Image> pins = read_png(pins_png);
    ASSERT_TRUE(pins);
    const GuiRecordedWidget* row_a = find(pin_widgets, FOLDER_ICON + "books");
    const GuiRecordedWidget* row_b = find(pin_widgets, FILE_ICON + "q1.csv");
    ASSERT_TRUE(row_a);
    ASSERT_TRUE(row_b);
    // The rows may touch, with less than one pixel of overlap from rounding.
    EXPECT_LT(row_a->rect.y1, row_b->rect.y0 + 1);
    for (const GuiRecordedWidget* r : {row_a, row_b})
        EXPECT_GT(count_dark_pixels(*pins, (int)r->rect.x0, (int)r->rect.y0, (int)r->rect.x1, (int)r->rect.y1), 30)
            << pins_png;
}

// The program started without files shows the welcome screen: the banner's colours.
TEST(WelcomeScreen, BlackBoxStartsOnTheWelcomeScreen) {
    if (!have_x_test_tools()) GTEST_SKIP() << "Xvfb, xdotool or ImageMagick missing";
    XvfbServer x;
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    TempDir dir;
    XProgram program;
    // A fresh HOME means no pins from the machine's real user, and setting 0 picks the artwork
    // whose colours are awaited below.
    ASSERT_TRUE(program.start(x, QX_BINARY_DIR "/src/tessarolune", {"--windowed"}, dir.path,
                              {"HOME=" + dir.path.string(), "QX_SPLASH_THEME=0"}));
    ASSERT_TRUE(x_find_window(x, "Tessarolune")) << "no window titled Tessarolune";
    fs::path png = test_output_dir() / "welcome_black_box.png";
    bool seen = false;
    // Up to 600 tries with 200 ms between them, so about two minutes of waiting before giving up.
    for (int i = 0; i < 600 && !seen; i++) {
        std::optional<Image> img;
        // A failed screenshot just counts as one more try. Both colours must appear in the same
        // picture, and the whole screen is searched because the window's position is not asked
        // for.
        if (x_screenshot(x, png) && (img = read_png(png)))
            seen = count_pixels_near(*img, 0, 0, img->width, img->height, {196, 174, 255}, 30) > 200 &&
                   count_pixels_near(*img, 0, 0, img->width, img->height, {255, 79, 216}, 40) > 200;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(seen) << "the banner never showed: " << png;
}
