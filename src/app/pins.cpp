// pins.cpp: where pins.json lives, reading and writing it, and the list's rules.
//
// Sections: location, reading and writing, the list.
#include "app/pins.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "files/load/open_file.h"
#include "platform/atomic_file.h"
#include "platform/utf8.h"
#include "platform/whole_file.h"

namespace fs = std::filesystem;

// ---- location ---------------------------------------------------------------------------------

// The variables name folders: read as bytes, whatever their encoding.
std::optional<fs::path> pins_file_path() {
    if (const char* appdata = std::getenv("APPDATA")) return fs::path(appdata) / "Tessarolune" / "pins.json";
    if (const char* home = std::getenv("HOME")) return fs::path(home) / ".config" / "Tessarolune" / "pins.json";
    return std::nullopt;
}

// ---- reading and writing ----------------------------------------------------------------------

PinList load_pins() {
    PinList pins;
    std::optional<fs::path> file = pins_file_path();
    if (!file) return pins;
    std::shared_ptr<const std::string> text = read_whole_file(*file);
    if (!text || !utf8_is_valid(*text)) return pins;
    nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) return pins;
    for (const nlohmann::json& e : doc)
        if (e.is_string()) pins.emplace_back(e.get<std::string>());
    return pins;
}

std::string pins_json(const PinList& pins) {
    nlohmann::json doc = nlohmann::json::array();
    for (const fs::path& p : pins) doc.push_back(utf8_lossy(p.native()));
    return doc.dump();
}

void save_pins(const PinList& pins) {
    std::optional<fs::path> file = pins_file_path();
    if (!file) return;
    std::error_code ec;
    fs::create_directories(file->parent_path(), ec);
    (void)write_file_atomically(*file, pins_json(pins));
}

// ---- the list ---------------------------------------------------------------------------------

// The components that name something: "." and the empty one a trailing separator leaves are skipped.
static std::vector<fs::path> named_components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& c : p)
        if (!c.empty() && c != ".") out.push_back(c);
    return out;
}

bool same_pin_path(const fs::path& a, const fs::path& b) { return named_components(a) == named_components(b); }

bool add_pin(PinList& pins, const fs::path& path) {
    for (const fs::path& p : pins)
        if (same_pin_path(p, path)) return false;
    pins.push_back(path);
    return true;
}

std::string pin_short_name(const fs::path& path) {
    std::optional<std::string> name = path_file_name(path);
    std::string text = name ? utf8_lossy(*name) : utf8_lossy(path.native());
    return truncate_with_ellipsis(text, 26);
}
