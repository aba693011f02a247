// font_files.cpp: the fontconfig listing and matching behind font_files.h.
#include "platform/fonts/font_files.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdlib>
#include <mutex>

// fontconfig's configuration, loaded once and given back at exit.
static bool fontconfig_ready() {
    // The static's initializer runs once even with several threads; a failed FcInit is remembered
    // too and not tried again. FcFini is registered only after a successful start.
    static const bool ready = [] {
        if (!FcInit()) return false;
        std::atexit(FcFini);
        return true;
    }();
    return ready;
}

// Equal sizes are required first, as strncasecmp is bounded by a's size alone.
static bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Every installed font file, listed once: a listing walks every font folder.
static const std::vector<std::string>& installed_font_files() {
    // If fontconfig did not start, the list stays empty for the life of the process.
    static std::once_flag once;
    static std::vector<std::string> files;
    std::call_once(once, [] {
        if (!fontconfig_ready()) return;
        // An empty pattern matches every font; the object set asks for the file path alone.
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, (char*)nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        if (set) {
            for (int i = 0; i < set->nfont; i++) {
                FcChar8* file = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
                    files.emplace_back((const char*)file);
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    });
    return files;
}

static std::string_view file_name_of(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> font_files_named(const std::vector<std::string_view>& names) {
    std::vector<std::string> out;
    const std::vector<std::string>& files = installed_font_files();
    // Names form the outer loop, so earlier names come first; a file name found in two folders
    // gives both paths.
    for (std::string_view name : names)
        for (const std::string& f : files)
            if (same_ignoring_case(file_name_of(f), name)) out.push_back(f);
    return out;
}

std::optional<std::string> font_file_for_family(const char* family, bool bold) {
    if (!fontconfig_ready()) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)family);
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // FcFontMatch needs both substitutions done first: the configuration's rules, then defaults
    // for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::optional<std::string> out;
    if (match) {
        FcChar8* got_family = nullptr;
        FcChar8* file = nullptr;
        // Only the family is checked: asking for "sans-serif" gives nothing when the match calls
        // itself "DejaVu Sans", while a bold request can still return a regular file. Both strings
        // belong to the match, so the path is copied before that is destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &got_family) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && got_family && file &&
            same_ignoring_case((const char*)got_family, family))
            out = std::string((const char*)file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return out;
}
