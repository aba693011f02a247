// pins.h: the pinned files and folders of the welcome screen, the one setting
// kept between runs (a JSON array of path strings in pins.json).
//
// Index:
//   pins_file_path     APPDATA/Tessarolune/pins.json, else HOME/.config/Tessarolune/pins.json
//   load_pins          the string elements of a top-level array, else nothing
//   pins_json          the compact array the file holds
//   save_pins          the file replaced whole and atomically; failures silent
//   same_pin_path      paths equal component by component ("." and a trailing separator aside)
//   add_pin            appended unless an equal path is pinned
//   pin_short_name     a row's name, cut to 25 characters and "…" above 26
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using PinList = std::vector<std::filesystem::path>;

// None when neither APPDATA nor HOME is set: then nothing is read or written.
std::optional<std::filesystem::path> pins_file_path();
// A missing location or file, text that is not UTF-8, invalid JSON or a value that
// is not an array: an empty list.
PinList load_pins();
// "[" the paths as JSON strings (invalid UTF-8 as U+FFFD) joined by "," "]".
std::string pins_json(const PinList& pins);
// Creates the folders; a temporary file in the folder is renamed over the old
// one, so a failure midway leaves the old file as it was. Every failure is silent.
void save_pins(const PinList& pins);

bool same_pin_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when the path was appended.
bool add_pin(PinList& pins, const std::filesystem::path& path);

std::string pin_short_name(const std::filesystem::path& path);
