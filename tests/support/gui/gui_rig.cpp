/*
 * Drives GUI code without a window: scripted input goes into the host's event list, into ImGui's
 * own input state, or both, and frames run only when asked for. frame() is the centre: it passes
 * the modifiers on, runs the body between the begin and end calls, then collects copied text and
 * releases keys. Searches and clicks read what the recorder holds from the last frame, so a frame
 * must run before them. Fake texture functions and a fake loader take the place of a renderer and
 * of real files.
 */
#include "support/gui/gui_rig.h"

#include "model/sheet.h"
#include "model/workbook.h"

// ---- Fakes -------------------------------------------------------------------------

int FakeLoader::loads = 0;
// Static like the counter, so entries carry over from one test to the next until reset() is
// called.
std::vector<std::string> FakeLoader::paths;

void FakeLoader::load(Workbook& wb, const std::filesystem::path& path) {
    loads++;
    paths.push_back(path.string());
    wb.path = path;
    wb.sheets.clear();
    wb.sheets.push_back(new_sheet(path.stem().string(), 10, 4));
    // The earlier index could lie past the single sheet that is left.
    wb.active_sheet = 0;
}

void FakeLoader::reset() {
    loads = 0;
    paths.clear();
}

// `user` is the rig, as set in its constructor. Counting up before returning makes the first id 1,
// so 0, a null texture, is not handed out.
static ImTextureID fake_create_texture(void* user, const uint8_t*, int, int) {
    GuiRig* rig = (GuiRig*)user;
    return (ImTextureID)(intptr_t)(++rig->textures_made);
}

static void fake_destroy_texture(void*, ImTextureID) {}

// ImGui needs a built font atlas before a frame can begin. Asking for the pixels builds it, though
// the pixels themselves go unused; the fixed id is not counted in textures_made.
static void fake_reload_fonts(void*) {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::GetIO().Fonts->SetTexID((ImTextureID)(intptr_t)1);
}

// ---- The rig ---------------------------------------------------------------------

GuiRig::GuiRig(Body body, float width, float height) : body_(std::move(body)) {
    // Kept so that the destructor can make the caller's context current again.
    previous_ = ImGui::GetCurrentContext();
    host.imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(host.imgui);
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither reads nor writes its settings file, so no window layout
    // passes between tests.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    // A fixed step makes ImGui's sense of time depend on the number of frames, not on the speed of
    // the machine.
    io.DeltaTime = 1.0f / 60.0f;
    // The same key indices as the window's GLFW backend.
    io.KeyMap[ImGuiKey_Tab] = (int)GuiKey::Tab;
    io.KeyMap[ImGuiKey_LeftArrow] = (int)GuiKey::Left;
    io.KeyMap[ImGuiKey_RightArrow] = (int)GuiKey::Right;
    io.KeyMap[ImGuiKey_UpArrow] = (int)GuiKey::Up;
    io.KeyMap[ImGuiKey_DownArrow] = (int)GuiKey::Down;
    io.KeyMap[ImGuiKey_PageUp] = (int)GuiKey::PageUp;
    io.KeyMap[ImGuiKey_PageDown] = (int)GuiKey::PageDown;
    io.KeyMap[ImGuiKey_Home] = (int)GuiKey::Home;
    io.KeyMap[ImGuiKey_End] = (int)GuiKey::End;
    io.KeyMap[ImGuiKey_Insert] = (int)GuiKey::Insert;
    io.KeyMap[ImGuiKey_Delete] = (int)GuiKey::Delete;
    io.KeyMap[ImGuiKey_Backspace] = (int)GuiKey::Backspace;
    io.KeyMap[ImGuiKey_Space] = (int)GuiKey::Space;
    io.KeyMap[ImGuiKey_Enter] = (int)GuiKey::Enter;
    io.KeyMap[ImGuiKey_Escape] = (int)GuiKey::Escape;
    io.KeyMap[ImGuiKey_KeyPadEnter] = (int)GuiKey::KeypadEnter;
    io.KeyMap[ImGuiKey_A] = (int)GuiKey::A;
    io.KeyMap[ImGuiKey_C] = (int)GuiKey::C;
    io.KeyMap[ImGuiKey_V] = (int)GuiKey::V;
    io.KeyMap[ImGuiKey_X] = (int)GuiKey::X;
    io.KeyMap[ImGuiKey_Y] = (int)GuiKey::Y;
    io.KeyMap[ImGuiKey_Z] = (int)GuiKey::Z;
    ImGui::StyleColorsLight();
    host.textures.create = fake_create_texture;
    host.textures.destroy = fake_destroy_texture;
    host.textures.reload_fonts = fake_reload_fonts;
    // The callbacks and the recorder pointer refer to this very object, so it must stay at its
    // address while the host is in use.
    host.textures.user = this;
    host.recorder = &recorder;
}

GuiRig::~GuiRig() {
    ImGui::DestroyContext(host.imgui);
    // The comparison keeps a context that was just destroyed from becoming current.
    ImGui::SetCurrentContext(previous_ == host.imgui ? nullptr : previous_);
}

void GuiRig::frame(int n) {
    // Set again on entry, because another rig may have made its own context current since.
    ImGui::SetCurrentContext(host.imgui);
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < n; i++) {
        gui_run_between_frames(host);
        io.KeyCtrl = host.input.mods.ctrl;
        io.KeyShift = host.input.mods.shift;
        io.KeyAlt = host.input.mods.alt;
        gui_begin_frame(host);
        body_(host);
        gui_end_frame(host);
        if (host.clipboard_out) {
            clipboard = *host.clipboard_out;
            // Taken once and cleared, so the text is not collected again after a frame that copies
            // nothing. A later paste() carries it.
            host.clipboard_out.reset();
        }
        // Keys pressed for this frame go up before the next one.
        for (int k : keys_to_release_) io.KeysDown[k] = false;
        // Cleared inside the loop: with frame(3) a key is down for the first frame and up for the
        // other two.
        keys_to_release_.clear();
    }
}

void GuiRig::key(GuiKey key, GuiModifiers mods, bool repeat) {
    GuiEvent e;
    e.kind = GuiEventKind::Key;
    e.key = key;
    e.pressed = true;
    e.repeat = repeat;
    e.mods = mods;
    host.input.events.push_back(e);
    // Must come before the copy and paste calls below, which take their modifiers from the host's
    // input.
    hold_modifiers(mods);
    int k = (int)key;
    ImGui::SetCurrentContext(host.imgui);
    ImGui::GetIO().KeysDown[k] = true;
    keys_to_release_.push_back(k);
    // The match is exact: Ctrl+C queues a Copy event after its key event, while Ctrl+Shift+C
    // queues the key event alone.
    bool ctrl_only = mods.ctrl && !mods.shift && !mods.alt;
    if (ctrl_only && key == GuiKey::C) copy();
    if ((ctrl_only && key == GuiKey::V) || (mods.shift && !mods.ctrl && !mods.alt && key == GuiKey::Insert)) paste();
}

void GuiRig::text(std::string_view utf8) {
    GuiEvent e;
    e.kind = GuiEventKind::Text;
    e.text = std::string(utf8);
    host.input.events.push_back(e);
    ImGui::SetCurrentContext(host.imgui);
    ImGui::GetIO().AddInputCharactersUTF8(e.text.c_str());
}

void GuiRig::paste() {
    GuiEvent e;
    e.kind = GuiEventKind::Paste;
    e.mods = host.input.mods;
    e.text = clipboard;
    host.input.events.push_back(e);
}

void GuiRig::copy() {
    GuiEvent e;
    e.kind = GuiEventKind::Copy;
    e.mods = host.input.mods;
    host.input.events.push_back(e);
}

void GuiRig::drop(const std::string& path) {
    GuiEvent e;
    e.kind = GuiEventKind::Drop;
    e.text = path;
    host.input.events.push_back(e);
}

void GuiRig::scroll(float dx, float dy) {
    GuiEvent e;
    e.kind = GuiEventKind::Scroll;
    e.x = dx;
    e.y = dy;
    e.mods = host.input.mods;
    host.input.events.push_back(e);
    ImGui::SetCurrentContext(host.imgui);
    // Added rather than assigned, so several scrolls before one frame sum up in ImGui, while the
    // host receives them as separate events.
    ImGui::GetIO().MouseWheel += dy;
    ImGui::GetIO().MouseWheelH += dx;
}

void GuiRig::mouse_move(float x, float y) {
    ImGui::SetCurrentContext(host.imgui);
    ImGui::GetIO().MousePos = ImVec2(x, y);
}

void GuiRig::hold_modifiers(GuiModifiers mods) {
    // The command flag mirrors ctrl, whatever the caller passed in it.
    mods.command = mods.ctrl;
    host.input.mods = mods;
}

const GuiRecordedWidget* GuiRig::find(std::string_view label, int nth) const {
    // nth is lowered only on a matching label, so nth 1 skips the first match and returns the
    // second. The pointer refers into the recorder's list and should not be kept across a frame.
    for (const GuiRecordedWidget& w : recorder.widgets)
        if (w.label == label && nth-- == 0) return &w;
    return nullptr;
}

int GuiRig::count(std::string_view label) const {
    int n = 0;
    for (const GuiRecordedWidget& w : recorder.widgets) n += w.label == label;
    return n;
}

bool GuiRig::click(std::string_view label, int nth) {
    const GuiRecordedWidget* w = find(label, nth);
    if (!w) return false;
    // Worked out before any frame runs, since a new frame may replace the widget that `w` points
    // to. Edges at 10 and 30 give 20.
    ImVec2 centre((w->rect.x0 + w->rect.x1) / 2, (w->rect.y0 + w->rect.y1) / 2);
    ImGui::SetCurrentContext(host.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = centre;
    io.MouseDown[0] = true;
    GuiEvent press;
    press.kind = GuiEventKind::PointerButton;
    press.pressed = true;
    press.x = centre.x;
    press.y = centre.y;
    host.input.events.push_back(press);
    // The press needs a frame of its own: with press and release before the same frame, ImGui
    // would see the button up throughout and register no click.
    frame();
    io.MouseDown[0] = false;
    GuiEvent release = press;
    release.pressed = false;
    host.input.events.push_back(release);
    frame();
    return true;
}
