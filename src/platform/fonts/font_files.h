// font_files.h: font files on this machine, found through fontconfig (the
// Windows fonts folder has no place here; the Debian font folders stand in).
//
// Index:
//   font_files_named     installed files by file name, letter case ignored
//   font_file_for_family the file fontconfig picks for a family and weight,
//                        only when that family itself is installed
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Paths of installed font files whose file name equals one of `names` ignoring
// letter case, in the order of `names`. The listing is made once per process.
std::vector<std::string> font_files_named(const std::vector<std::string_view>& names);

// fontconfig's best file for the family at regular or bold weight; nothing when
// the match is another family (fontconfig always answers with something).
std::optional<std::string> font_file_for_family(const char* family, bool bold);
