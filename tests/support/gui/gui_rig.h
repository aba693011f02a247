// gui_rig.h: window code run headless: an ImGui context without a renderer,
// scripted input through the host's event list and ImGui's mouse and key state,
// frames run on demand, and the recorder of what the frame drew.
//
//   GuiRig rig([&](GuiHost& h) { update_app_frame(app, h); });
//   rig.frame();                      // one frame
//   rig.click("×", 1);                // the second "×" of the last frame, pressed and released
//   rig.key(GuiKey::N, GUI_CTRL);     // a press seen by the next frame
//   rig.find("Files:")                // what the last frame recorded
//
// Fakes: `clipboard` is what a paste carries and what the frame copied;
// textures count up from 1; FakeLoader stands in for opening files.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/gui/gui_host.h"
#include "platform/gui/ui_kit.h"

struct Workbook;

struct GuiRig {
    using Body = std::function<void(GuiHost&)>;

    explicit GuiRig(Body body, float width = 1280, float height = 800);
    ~GuiRig();
    GuiRig(const GuiRig&) = delete;
    GuiRig& operator=(const GuiRig&) = delete;

    // Runs `n` frames; input scripted since the last frame goes to the first.
    void frame(int n = 1);

    // Input for the next frame. A key press is released in the frame after.
    void key(GuiKey key, GuiModifiers mods = GUI_NO_MODS, bool repeat = false);
    void text(std::string_view utf8);
    void paste();  // a Paste event carrying `clipboard`
    void copy();
    void drop(const std::string& path);
    void scroll(float dx, float dy);
    void mouse_move(float x, float y);
    void hold_modifiers(GuiModifiers mods);

    // The nth widget of the last frame with this label; null when there is none.
    const GuiRecordedWidget* find(std::string_view label, int nth = 0) const;
    int count(std::string_view label) const;
    // Presses and releases the mouse over the widget (two frames); false when
    // the last frame drew no such widget.
    bool click(std::string_view label, int nth = 0);

    GuiHost host;
    GuiRecorder recorder;
    std::string clipboard;
    int textures_made = 0;

private:
    Body body_;
    ImGuiContext* previous_ = nullptr;
    std::vector<int> keys_to_release_;
};

// Opening files without reading them: the workbook gets the path and one sheet
// named after the file's stem; every call is counted.
struct FakeLoader {
    static int loads;
    static std::vector<std::string> paths;
    static void load(Workbook& wb, const std::filesystem::path& path);
    static void reset();
};
