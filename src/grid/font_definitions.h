// font_definitions.h: the fonts the GUI is given, as plain data: font bytes under
// keys and named families (ordered key lists, the first key with a glyph draws it),
// built without the toolkit so every rule is tested headless.
//
// Index:
//   FontDefinitions, FONT_FAMILY_PROPORTIONAL, FONT_FAMILY_MONOSPACE
//   font_face_word, font_data_key
//   push_font_name_once, load_font_file, build_font_definitions
//   head_mac_style, scan_cloud_fonts      the cloud-font folder of ids 3 and 14
//   FontFileSource, system_font_source     where the files of each id are looked for
//   assemble_font_definitions             every step of a registration but the install
//   parse_text_gamma, read_text_gamma_setting (applied by platform/font_gamma.h)
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using FontBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct FontDefinitions {
    std::map<std::string, FontBytes, std::less<>> data;  // face index 0, scale 1, no offsets
    std::map<std::string, std::vector<std::string>, std::less<>> families;
    // The table families in the order they were defined: the atlas bakes them so,
    // the used faces first.
    std::vector<std::string> table_order;
};

// The toolkit's own families; the table families are named by table_font_family_name.
inline constexpr const char* FONT_FAMILY_PROPORTIONAL = "Proportional";
inline constexpr const char* FONT_FAMILY_MONOSPACE = "Monospace";
inline constexpr const char* FONT_KEY_SYMBOLS = "TessaroluneSymbols";

// "Calibri", "Arial", "SegoeUi" … "AptosNarrow"; ids of 15 and above are Calibri's.
const char* font_face_word(uint16_t id);
// "Tessarolune" + face word + "Regular" or "Bold".
std::string font_data_key(uint16_t id, bool bold);

void push_font_name_once(std::vector<std::string>& list, std::string_view key);
// Stores the first candidate that reads whole under `name` (replacing an entry of
// that name); nothing changes when none can be read.
bool load_font_file(FontDefinitions& defs, std::string_view name, const std::vector<std::string>& paths);
// Defines "TessaroluneTable" + face word (+ "Bold"): the id's keys, the Arial and
// Calibri keys and the symbol font (each only when present), then the tail.
void build_font_definitions(FontDefinitions& defs, uint16_t id, bool bold, const std::vector<std::string>& tail);

// The `head` table's macStyle; nothing when the file has no such table inside it.
std::optional<uint16_t> head_mac_style(const std::vector<uint8_t>& file);
// Fills the missing regular and bold keys of `id` from the .ttf files of `folder`
// in listing order; italic faces and files without a head table are passed over.
void scan_cloud_fonts(FontDefinitions& defs, uint16_t id, const std::filesystem::path& folder);

struct FontFileSource {
    // Candidate files of an id and weight, in the order they are tried.
    std::function<std::vector<std::string>(uint16_t id, bool bold)> files;
    std::function<std::vector<std::string>()> symbol_files;
    // The toolkit's default faces; an absent one leaves its family empty.
    std::vector<std::string> proportional_files, monospace_files;
    // The local application-data folder; unset: no cloud-font scan.
    std::optional<std::filesystem::path> local_app_data;
};
// The machine's: the face's own file names (any letter case), else its Debian
// substitute (Carlito for Calibri, Liberation for Arial, Times New Roman and
// Courier New, DejaVu for the rest and for the symbols).
FontFileSource system_font_source();
// The substitute family of an id or of the symbol font (FONT_ID_COUNT).
const char* font_substitute_family(uint16_t id);

// Everything a registration builds, in its order, for the used ids.
FontDefinitions assemble_font_definitions(const std::vector<uint16_t>& used, const FontFileSource& source);

// The gamma of a value of QX_TEXT_GAMMA: 0.3 to 1.5, else 0.8.
float parse_text_gamma(const std::optional<std::string>& value);
// QX_TEXT_GAMMA, read on first use and kept for the process.
float read_text_gamma_setting();
