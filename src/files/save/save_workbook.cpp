// save_workbook.cpp: picking the format by extension.
//
// Index:
//   valid_utf8, save_path_extension
//   save_xlsx
//   save_workbook, save_by_extension
#include "files/save/save_workbook.h"

#include "files/delimited/delimited_writer.h"
#include "files/xlsx/write/xlsx_writer.h"
#include "model/workbook.h"

// ---- save_path_extension --------------------------------------------------------

static bool valid_utf8(std::string_view s) {
    // Walks one whole sequence per turn, so a continuation byte met in lead position matches no
    // pattern and is refused. Empty text counts as valid.
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = (unsigned char)s[i];
        size_t len;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        // Must precede the loop below, which would otherwise read past the end on a truncated
        // sequence.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = (unsigned char)s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts at 3 and becomes 0xC0 | 0x29 =
            // 0xE9.
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, values past the Unicode range and surrogates. C0 AF decodes to
        // 0x2F, below the two-byte minimum 0x80, so it fails.
        if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string save_path_extension(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return {};
    size_t dot = name.rfind('.');
    // "a.b.CSV" yields "CSV", lowered further down, while ".csv" counts as a name without an
    // extension.
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    if (!valid_utf8(ext)) return {};
    // Touches only the bytes A to Z, so multi-byte characters stay intact and the locale has no
    // say.
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return ext;
}

// ---- save_xlsx -------------------------------------------------------------------------

FileError save_xlsx(const Workbook& wb, const std::filesystem::path& path) {
    std::optional<std::string_view> macro;
    // A view of the workbook's own text, which must stay unchanged until the package is built.
    if (wb.embedded_macro) macro = wb.embedded_macro->text;
    XlsxBytes built = write_xlsx_workbook(wb.sheets, wb.first_row_is_header, macro, wb.defined_names);
    // The package is built in memory first, so a build error returns before the target is touched.
    if (built.error) return built.error;
    return write_file_atomically(path, built.bytes);
}

// ---- save_workbook -----------------------------------------------------------------------

FileError save_workbook(const Workbook& wb, const std::filesystem::path& path) {
    std::string ext = save_path_extension(path);
    // Any other extension, or none, gets .xlsx content under the given name; callers that want a
    // refusal use save_by_extension. Delimited text takes only the active sheet, hence the index
    // check below.
    if (ext != "csv" && ext != "tsv") return save_xlsx(wb, path);
    // Same answer as the .xlsx path: there is no active sheet to write.
    if (wb.sheets.empty() || wb.active_sheet >= wb.sheets.size()) return std::string("nothing to save (no sheets)");
    return write_delimited_sheet(wb.sheets[wb.active_sheet], wb.first_row_is_header, ext == "tsv" ? '\t' : ',', path);
}

FileError save_by_extension(const Workbook& wb, const std::filesystem::path& path) {
    std::string ext = save_path_extension(path);
    // Must come before save_workbook, which would write an .xlsx package here instead of refusing.
    if (ext != "xlsx" && ext != "csv" && ext != "tsv")
        return path.string() + ": cannot save this file type (use .xlsx, .csv or .tsv)";
    return save_workbook(wb, path);
}
