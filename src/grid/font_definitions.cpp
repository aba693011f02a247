// font_definitions.cpp: font keys, table family chains, the cloud-font scan, the
// registration's steps and the text gamma setting.
//
// Sections: keys and files, chains, cloud fonts, the machine's files, assembly, gamma.
#include "grid/font_definitions.h"

#include <strings.h>

#include <algorithm>
#include <fstream>

#include "platform/unicode_space.h"
#include "grid/cell_style_resolve.h"
#include "grid/font_ids.h"
#include "platform/environment.h"
#include "platform/fonts/font_files.h"

// ---- keys and files -----------------------------------------------------------------

static const char* const FACE_WORDS[FONT_ID_COUNT] = {
    "Calibri", "Arial",  "SegoeUi",   "Aptos",    "Times",  "Tahoma",     "Verdana",     "Courier",
    "Georgia", "Consolas", "Trebuchet", "Palatino", "Corbel", "Constantia", "AptosNarrow",
};

// An id past the table falls back to entry 0, so the index stays in bounds: id 15 gives "Calibri".
const char* font_face_word(uint16_t id) { return FACE_WORDS[id < FONT_ID_COUNT ? id : 0]; }

// Id 1 in bold gives "TessaroluneArialBold". The chains and the assembly below spell the Arial and
// Calibri keys out as literals, so a change of this pattern must be made there too.
std::string font_data_key(uint16_t id, bool bold) {
    std::string key = "Tessarolune";
    key += font_face_word(id);
    key += bold ? "Bold" : "Regular";
    return key;
}

// Opening at the end makes tellg the file's size, so the buffer is allocated once. A short read
// counts as a failure, so a partly read font is never stored.
static std::optional<std::vector<uint8_t>> read_whole(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::vector<uint8_t> bytes((size_t)size);
    in.seekg(0);
    if (!in.read((char*)bytes.data(), size)) return std::nullopt;
    return bytes;
}

static void store_font(FontDefinitions& defs, std::string_view name, std::vector<uint8_t>&& bytes) {
    // The bytes are moved, not copied, into shared constant storage; copies of the definitions
    // then share one buffer.
    FontBytes data = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    auto it = defs.data.find(name);
    if (it != defs.data.end())
        it->second = std::move(data);
    else
        defs.data.emplace(std::string(name), std::move(data));
}

bool load_font_file(FontDefinitions& defs, std::string_view name, const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        std::optional<std::vector<uint8_t>> bytes = read_whole(p);
        // An unreadable candidate only passes the turn on, so a substitute at the end of the list
        // still gets its chance.
        if (!bytes) continue;
        store_font(defs, name, std::move(*bytes));
        return true;
    }
    return false;
}

// ---- chains -------------------------------------------------------------------------

void push_font_name_once(std::vector<std::string>& list, std::string_view key) {
    // A repeated key keeps its first, higher-priority place.
    if (std::find(list.begin(), list.end(), key) == list.end()) list.emplace_back(key);
}

// The chain takes only keys already in defs.data, so the files must be loaded before this runs.
// With every Arial, Calibri and symbol key loaded, id 1 in bold gives Arial bold, Calibri bold,
// Arial regular, Calibri regular, the symbols, then the tail; the second Arial bold is dropped as
// a repeat.
void build_font_definitions(FontDefinitions& defs, uint16_t id, bool bold, const std::vector<std::string>& tail) {
    std::vector<std::string> chain;
    auto present = [&](const std::string& key) {
        if (defs.data.count(key)) push_font_name_once(chain, key);
    };
    if (bold) {
        present(font_data_key(id, true));
        present("TessaroluneArialBold");
        present("TessaroluneCalibriBold");
    }
    // The regular keys also follow the bold ones in a bold family, so a glyph missing from the
    // bold faces is drawn in a regular one before the tail is reached.
    present(font_data_key(id, false));
    present("TessaroluneArialRegular");
    present("TessaroluneCalibriRegular");
    present(FONT_KEY_SYMBOLS);
    // Tail keys are not checked against defs.data; the caller passes only keys whose load
    // succeeded.
    for (const std::string& key : tail) push_font_name_once(chain, key);
    const char* name = table_font_family_name(true, id, bold);
    // Defining a family again replaces its chain but keeps its single place in table_order.
    auto [it, fresh] = defs.families.insert_or_assign(name, std::move(chain));
    if (fresh) defs.table_order.push_back(it->first);
}

// ---- cloud fonts --------------------------------------------------------------------

static uint32_t be16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) << 8 | b[at + 1]; }
// TrueType fields are big-endian. Neither reader checks bounds, so the caller must first make sure
// that the bytes up to at + 3 exist.
static uint32_t be32(const std::vector<uint8_t>& b, size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

std::optional<uint16_t> head_mac_style(const std::vector<uint8_t>& file) {
    if (file.size() < 12) return std::nullopt;
    // The table count is limited to the 16-byte directory entries that fit behind the 12-byte
    // header: a file of 60 bytes that claims 20 tables has (60 - 12) / 16 = 3 examined.
    uint64_t count = std::min<uint64_t>(be16(file, 4), (file.size() - 12) / 16);
    for (uint64_t i = 0; i < count; i++) {
        size_t entry = size_t(12 + i * 16);
        if (file[entry] != 'h' || file[entry + 1] != 'e' || file[entry + 2] != 'a' || file[entry + 3] != 'd') continue;
        uint64_t offset = be32(file, entry + 8);
        // macStyle takes bytes 44 and 45 of the table, hence 46. The offset is held in 64 bits, so
        // the sum cannot wrap even for the largest 32-bit offset.
        if (offset + 46 > file.size()) return std::nullopt;
        return uint16_t(be16(file, size_t(offset + 44)));
    }
    return std::nullopt;
}

static bool has_ttf_extension(const std::filesystem::path& p) {
    std::string name = p.filename().string();
    if (name.size() <= 4) return false;  // ".ttf" alone is no name with an extension
    // Letter case is ignored, so "APTOS.TTF" passes too.
    return strcasecmp(name.c_str() + name.size() - 4, ".ttf") == 0;
}

void scan_cloud_fonts(FontDefinitions& defs, uint16_t id, const std::filesystem::path& folder) {
    std::string regular = font_data_key(id, false), bold = font_data_key(id, true);
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A missing or unreadable folder ends the scan with nothing changed.
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) return;
        // Checked before each file, so no further font is read once both weights are present.
        if (defs.data.count(regular) && defs.data.count(bold)) return;
        const std::filesystem::path& p = it->path();
        if (!has_ttf_extension(p)) continue;
        std::optional<std::vector<uint8_t>> bytes = read_whole(p);
        if (!bytes) continue;
        std::optional<uint16_t> style = head_mac_style(*bytes);
        // Bit 0 of macStyle is bold and bit 1 italic: 0 fills the regular key, 1 the bold key,
        // while 2 and 3 are passed over.
        if (!style || (*style & 0x2)) continue;
        const std::string& key = (*style & 0x1) ? bold : regular;
        // The first file listed for a weight wins, and a face loaded earlier from the machine's
        // files is kept.
        if (!defs.data.count(key)) store_font(defs, key, std::move(*bytes));
    }
}

// ---- the machine's files --------------------------------------------------------------

namespace {
// The rows built from this are indexed by font id, so they must keep the order of FACE_WORDS.
struct FaceFiles {
    std::vector<std::string_view> regular, bold;
    const char* substitute;
};
}  // namespace

static const FaceFiles& face_files(uint16_t id) {
    static const FaceFiles FILES[FONT_ID_COUNT] = {
        {{"calibri.ttf"}, {"calibrib.ttf"}, "Carlito"},
        {{"arial.ttf"}, {"arialbd.ttf"}, "Liberation Sans"},
        {{"segoeui.ttf"}, {"segoeuib.ttf"}, "DejaVu Sans"},
        {{"aptos.ttf", "Aptos.ttf", "aptosdisplay.ttf"}, {"aptos-bold.ttf", "aptosbd.ttf", "Aptos-Bold.ttf"}, "Liberation Sans"},
        {{"times.ttf"}, {"timesbd.ttf"}, "Liberation Serif"},
        {{"tahoma.ttf"}, {"tahomabd.ttf"}, "DejaVu Sans"},
        {{"verdana.ttf"}, {"verdanab.ttf"}, "DejaVu Sans"},
        {{"cour.ttf"}, {"courbd.ttf"}, "Liberation Mono"},
        {{"georgia.ttf"}, {"georgiab.ttf"}, "DejaVu Serif"},
        {{"consola.ttf"}, {"consolab.ttf"}, "DejaVu Sans Mono"},
        {{"trebuc.ttf"}, {"trebucbd.ttf"}, "DejaVu Sans"},
        {{"pala.ttf"}, {"palab.ttf"}, "DejaVu Serif"},
        {{"corbel.ttf"}, {"corbelb.ttf"}, "DejaVu Sans"},
        {{"constan.ttf"}, {"constanb.ttf"}, "DejaVu Serif"},
        {{"aptos-narrow.ttf", "AptosNarrow.ttf"}, {"aptos-narrow-bold.ttf", "AptosNarrow-Bold.ttf"}, "Liberation Sans Narrow"},
    };
    return FILES[id < FONT_ID_COUNT ? id : 0];
}

const char* font_substitute_family(uint16_t id) {
    // The range is tested here because face_files would turn FONT_ID_COUNT into row 0 and answer
    // "Carlito" for the symbol font.
    return id < FONT_ID_COUNT ? face_files(id).substitute : "DejaVu Sans";
}

static std::vector<std::string> machine_files(uint16_t id, bool bold) {
    const FaceFiles& f = face_files(id);
    std::vector<std::string> out = font_files_named(bold ? f.bold : f.regular);
    // The substitute goes last, since load_font_file stops at the first file it can read.
    if (std::optional<std::string> sub = font_file_for_family(f.substitute, bold)) out.push_back(*sub);
    return out;
}

// An absent file becomes an empty list, for which load_font_file returns false.
static std::vector<std::string> optional_list(std::optional<std::string> file) {
    std::vector<std::string> out;
    if (file) out.push_back(std::move(*file));
    return out;
}

FontFileSource system_font_source() {
    FontFileSource s;
    s.files = machine_files;
    s.symbol_files = [] {
        std::vector<std::string> out = font_files_named({"seguisym.ttf"});
        if (std::optional<std::string> f = font_file_for_family(font_substitute_family(FONT_ID_COUNT), false))
            out.push_back(*f);
        return out;
    };
    s.proportional_files = optional_list(font_file_for_family("DejaVu Sans", false));
    s.monospace_files = optional_list(font_file_for_family("DejaVu Sans Mono", false));
    // An empty variable counts as unset; otherwise the cloud-font path would be relative to the
    // working directory.
    if (std::optional<std::string> v = env_text("LOCALAPPDATA"); v && !v->empty()) s.local_app_data = *v;
    return s;
}

// ---- assembly -----------------------------------------------------------------------------

FontDefinitions assemble_font_definitions(const std::vector<uint16_t>& used, const FontFileSource& source) {
    FontDefinitions defs;
    // 1. The toolkit's defaults.
    std::vector<std::string>& prop = defs.families[FONT_FAMILY_PROPORTIONAL];
    // Adding this family leaves the reference above valid, because std::map does not move its
    // elements on insertion.
    std::vector<std::string>& mono = defs.families[FONT_FAMILY_MONOSPACE];
    if (load_font_file(defs, "DefaultSans", source.proportional_files)) prop.push_back("DefaultSans");
    if (load_font_file(defs, "DefaultMono", source.monospace_files)) mono.push_back("DefaultMono");
    // 2 and 3. The ids' files.
    std::vector<uint16_t> ids;
    collect_font_ids_to_load(used, ids);
    for (uint16_t id : ids) {
        // A source may leave this callback unset; calling an empty std::function would throw.
        if (source.files) {
            load_font_file(defs, font_data_key(id, false), source.files(id, false));
            load_font_file(defs, font_data_key(id, true), source.files(id, true));
        }
        // 4. Aptos and Aptos Narrow from the cloud-font cache.
        if ((id == 3 || id == 14) && source.local_app_data &&
            (!defs.data.count(font_data_key(id, false)) || !defs.data.count(font_data_key(id, true))))
            scan_cloud_fonts(defs, id,
                             *source.local_app_data / "Microsoft" / "FontCache" / "4" / "CloudFonts" /
                                 (id == 3 ? "Aptos" : "Aptos Narrow"));
    }
    // 5. The symbol font behind both toolkit families.
    if (source.symbol_files && load_font_file(defs, FONT_KEY_SYMBOLS, source.symbol_files())) {
        // Added only after a successful load, which keeps unloaded keys out of the tail copied
        // from this list.
        prop.push_back(FONT_KEY_SYMBOLS);
        mono.push_back(FONT_KEY_SYMBOLS);
    }
    // 6 and 7. The thirty table families, the used ids first.
    std::vector<std::string> tail = prop;
    // Holds every id once, so an id without files of its own still gets both table families. With
    // ids 0, 1 and 7 in use the order becomes 0, 1, 7, 2, 3, 14, 4, 5, 6, 8 and so on.
    static const uint16_t FIXED_ORDER[FONT_ID_COUNT] = {0, 1, 2, 3, 14, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    std::vector<uint16_t> define = ids;
    for (uint16_t id : FIXED_ORDER)
        if (std::find(define.begin(), define.end(), id) == define.end()) define.push_back(id);
    for (uint16_t id : define) {
        build_font_definitions(defs, id, false, tail);
        build_font_definitions(defs, id, true, tail);
    }
    // 8. The interface's proportional text in Calibri where it is installed.
    if (defs.data.count("TessaroluneCalibriRegular")) {
        std::vector<std::string>& p = defs.families[FONT_FAMILY_PROPORTIONAL];
        // Put at the front because the first key with a glyph draws it. The tail was copied
        // earlier, so the table families are unaffected.
        p.insert(p.begin(), "TessaroluneCalibriRegular");
    }
    return defs;
}

// ---- gamma ----------------------------------------------------------------------------------

float parse_text_gamma(const std::optional<std::string>& value) {
    if (!value) return 0.8f;
    std::string t(trim_unicode_space(*value));
    if (t.empty()) return 0.8f;
    char* end = nullptr;
    float g = std::strtof(t.c_str(), &end);
    // The end check refuses trailing characters, as in "0.9x", and the negated range test also
    // refuses NaN. "1.2" is kept, while "2" gives 0.8.
    if (end != t.c_str() + t.size() || !(g >= 0.3f && g <= 1.5f)) return 0.8f;
    return g;
}

float read_text_gamma_setting() {
    static const float gamma = parse_text_gamma(env_text("QX_TEXT_GAMMA"));
    return gamma;
}
