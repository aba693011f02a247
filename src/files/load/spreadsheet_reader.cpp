// spreadsheet_reader.cpp: format detection and the per-format readers behind one face.
//
// Index:
//   detection        zip (xlsx, xlsm, xlsb, ods), compound file (xls, encrypted)
//   open_spreadsheet_reader
//   sheet names and ranges
#include "files/load/spreadsheet_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "files/package/ooxml_helpers.h"
#include "files/package/package_parts.h"

// ---------------------------------------------------------------- detection

enum class FileSignature : uint8_t { Zip, CompoundFile, Other };

// All 8 bytes have to match. An old .xls and a password-protected package start alike, so this
// signature does not tell them apart: the open tries the .xls reader first and looks for
// encryption only when that fails.
static const unsigned char k_compound_magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Closes the file on every return path of the open. Code that closes it early has to set `f` to
// null as well, or the destructor would close it a second time.
struct FileHandle {
    FILE* f = nullptr;
    ~FileHandle() {
        if (f) std::fclose(f);
    }
};

// Takes the size by seeking to the end, then reads everything in one call. An empty file succeeds
// with an empty string; a read shorter than the size is a failure, and `out` is then not to be
// used.
static bool read_whole_file(FILE* f, std::string& out) {
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    long size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    out.resize((size_t)size);
    return size == 0 || std::fread(&out[0], 1, out.size(), f) == out.size();
}

// A password-protected Office package is a compound file holding a stream named
// "EncryptedPackage"; directory names are UTF-16LE, so the name is looked for as such.
static bool compound_file_is_encrypted(FILE* f) {
    static const char name[] = "EncryptedPackage";
    // 16 characters at two bytes each make 32, low byte first: 'E' becomes 0x45 0x00. There is no
    // terminator, so the search has to give the length itself.
    char needle[32];
    for (int i = 0; i < 16; ++i) {
        needle[2 * i] = name[i];
        needle[2 * i + 1] = 0;
    }
    // The caller has already read the file to its end through the same handle, so the scan has to
    // go back to the start.
    std::fseek(f, 0, SEEK_SET);
    std::string buf(1 << 20, '\0');
    size_t keep = 0;
    for (;;) {
        size_t n = std::fread(&buf[keep], 1, buf.size() - keep, f);
        // Each read lands behind the `keep` bytes carried over. As `keep` is at most 31, there is
        // always room left in the buffer, and a count of 0 means nothing more can be read.
        if (n == 0) return false;
        std::string_view view(buf.data(), keep + n);
        if (view.find(std::string_view(needle, 32)) != std::string_view::npos) return true;
        // One byte less than the needle, so a name cut by the end of a read is still found. If its
        // first 10 bytes end one read, they are among the 31 kept and the other 22 follow them in
        // the next.
        keep = std::min<size_t>(31, view.size());
        // Source and target can overlap after a short read: with 40 bytes in view, 31 move from
        // offset 9 to offset 0. That is why this is memmove and not memcpy.
        std::memmove(&buf[0], view.data() + view.size() - keep, keep);
    }
}

static bool workbook_part_is_binary(std::string_view part) {
    // The size test asks for at least one character before the suffix, and the comparison is
    // case-sensitive.
    return part.size() > 4 && part.compare(part.size() - 4, 4, ".bin") == 0;
}

// An OpenDocument package names its kind in the mimetype part; one without that part
// is read if its content holds a spreadsheet.
static SpreadsheetReaderOpen open_ods(std::unique_ptr<ZipReader> zip, std::stop_token stop) {
    SpreadsheetReaderOpen out;
    if (std::optional<std::string> mimetype = read_zip_part_string(*zip, "mimetype")) {
        // Line ends and spaces after the type are trimmed first, because the comparison below is
        // exact.
        std::string_view m = *mimetype;
        while (!m.empty() && (m.back() == '\n' || m.back() == '\r' || m.back() == ' ')) m.remove_suffix(1);
        if (m != ODS_MIMETYPE && m != "application/vnd.oasis.opendocument.spreadsheet-template") {
            // The text comes from the file and can be of any length, so the message takes at most
            // 100 bytes of it.
            out.error = "the OpenDocument package is not a spreadsheet (" + std::string(m.substr(0, 100)) + ")";
            return out;
        }
    }
    auto reader = std::make_unique<SpreadsheetReader>();
    reader->format = SpreadsheetFormat::Ods;
    // Has to come before open_ods_reader, which does the reading of the sheets: set afterwards,
    // the stop would not reach that work.
    spreadsheet_reader_set_stop(*reader, std::move(stop));
    if (!open_ods_reader(reader->ods, std::move(zip), out.error)) return out;
    out.reader = std::move(reader);
    return out;
}

// Sets the stop on all four states whatever the format is, so it can be called before or after the
// format's own open. The last assignment moves the token, so a state added here has to go above
// it.
void spreadsheet_reader_set_stop(SpreadsheetReader& reader, std::stop_token stop) {
    reader.xlsx.stop = stop;
    reader.ods.stop = stop;
    reader.xlsb.stop = stop;
    reader.xls.stop = std::move(stop);
}

// Sorts the file by its first bytes, not by its extension; the name is used only in messages. A
// compound file goes to the .xls reader, and a zip is sorted further by the parts it holds.
// `out.reader` is filled only after the format's open has succeeded, so a null reader marks each
// failure.
SpreadsheetReaderOpen open_spreadsheet_reader(const std::filesystem::path& path, InflatedParts* held,
                                              std::stop_token stop) {
    SpreadsheetReaderOpen out;
    std::string file = path.filename().string();
    FileHandle h;
    h.f = std::fopen(path.c_str(), "rb");
    if (!h.f) {
        out.error = "couldn't read " + file + ": " + std::strerror(errno);
        return out;
    }
    unsigned char head[8] = {0};
    size_t n = std::fread(head, 1, 8, h.f);
    FileSignature sig = FileSignature::Other;
    // PK 3 4 begins an archive with entries and PK 5 6 one without. Four bytes are enough for this
    // first sorting, since zip_open_file still has to accept the archive.
    if (n >= 4 && head[0] == 'P' && head[1] == 'K' && (head[2] == 3 || head[2] == 5) && (head[3] == 4 || head[3] == 6))
        sig = FileSignature::Zip;
    else if (n == 8 && std::memcmp(head, k_compound_magic, 8) == 0)
        sig = FileSignature::CompoundFile;
    if (sig == FileSignature::CompoundFile) {
        auto bytes = std::make_shared<std::string>();
        if (!read_whole_file(h.f, *bytes)) {
            out.error = "couldn't read " + file + ": " + std::strerror(errno);
            return out;
        }
        auto reader = std::make_unique<SpreadsheetReader>();
        reader->format = SpreadsheetFormat::Xls;
        // The error of the .xls reader stands unless the scan below finds the encrypted stream's
        // name. That scan needs `h.f`, so the handle stays open until the return.
        if (!open_xls_reader(reader->xls, std::move(bytes), out.error)) {
            // A password-protected package whose directory could not be read is still named as such.
            if (compound_file_is_encrypted(h.f)) out.error = "encrypted workbooks are not supported";
            return out;
        }
        spreadsheet_reader_set_stop(*reader, std::move(stop));
        out.reader = std::move(reader);
        return out;
    }
    if (sig == FileSignature::Other) {
        out.error = n == 0 ? "the file is empty" : "the file is not a workbook this program can read";
        return out;
    }
    // zip_open_file opens the path itself, so this handle is no longer needed. Setting it to null
    // keeps the destructor from closing it again.
    std::fclose(h.f);
    h.f = nullptr;
    std::string error;
    std::unique_ptr<ZipReader> zip = zip_open_file(path, &error);
    if (!zip) {
        out.error = "not a valid zip archive: " + error;
        return out;
    }
    // Set before find_package_parts, the first to look into the archive. It is the caller's
    // pointer, null by default, and has to live as long as the archive uses it.
    zip->inflated = held;
    const PackageParts parts = find_package_parts(*zip);
    const std::string& workbook = parts.workbook;
    // An .xlsx needs a workbook part that exists and does not end in ".bin". Otherwise a binary
    // workbook, named by the package or found at xl/workbook.bin, makes it .xlsb, and content.xml
    // is tried only after that. An archive with none of these is refused with the name of the part
    // looked for.
    if (zip_find(*zip, workbook) < 0 || workbook_part_is_binary(workbook)) {
        if (workbook_part_is_binary(workbook) || zip_find(*zip, "xl/workbook.bin") >= 0) {
            auto reader = std::make_unique<SpreadsheetReader>();
            reader->format = SpreadsheetFormat::Xlsb;
            // `stop` is not moved here because the next line still needs it; the open gets it too,
            // so that it can be stopped while it runs.
            if (!open_xlsb_reader(reader->xlsb, std::move(zip), parts, out.error, stop)) return out;
            spreadsheet_reader_set_stop(*reader, std::move(stop));
            out.reader = std::move(reader);
            return out;
        }
        if (zip_find(*zip, "content.xml") >= 0) return open_ods(std::move(zip), std::move(stop));
        out.error = "the archive has no workbook part (" + workbook + " is missing)";
        return out;
    }
    auto reader = std::make_unique<SpreadsheetReader>();
    reader->format = SpreadsheetFormat::Xlsx;
    if (!open_xlsx_reader(reader->xlsx, std::move(zip), out.error)) return out;
    spreadsheet_reader_set_stop(*reader, std::move(stop));
    out.reader = std::move(reader);
    return out;
}

// ---------------------------------------------------------------- sheet names and ranges

const std::vector<XlsxSheetMetadata>& spreadsheet_sheets(const SpreadsheetReader& reader) {
    // Names each format and has no default, so a compiler that checks switches can point here when
    // a format is added.
    switch (reader.format) {
    case SpreadsheetFormat::Ods: return reader.ods.sheet_metadata;
    case SpreadsheetFormat::Xlsb: return reader.xlsb.sheet_metadata;
    case SpreadsheetFormat::Xls: return reader.xls.sheet_metadata;
    case SpreadsheetFormat::Xlsx: break;
    }
    return reader.xlsx.sheet_metadata;
}

std::vector<std::string> spreadsheet_sheet_names(const SpreadsheetReader& reader) {
    std::vector<std::string> names;
    // Names of .xlsx sheets come from the part list, the others from the metadata. For those
    // others, a name has the same index as its entry in spreadsheet_sheets.
    if (reader.format == SpreadsheetFormat::Xlsx) {
        names.reserve(reader.xlsx.sheets.size());
        for (const XlsxSheetPart& s : reader.xlsx.sheets) names.push_back(s.name);
        return names;
    }
    for (const XlsxSheetMetadata& s : spreadsheet_sheets(reader)) names.push_back(s.name);
    return names;
}

std::vector<DefinedName> spreadsheet_defined_names(const SpreadsheetReader& reader) {
    if (reader.format == SpreadsheetFormat::Ods) return reader.ods.defined_names;
    if (reader.format == SpreadsheetFormat::Xls) return reader.xls.defined_names;
    if (reader.format == SpreadsheetFormat::Xlsb) return reader.xlsb.defined_names;
    // For .xlsx an empty list means that this reader does not supply the names, not that the book
    // has none.
    return {};
}

SpreadsheetFrozenPane spreadsheet_frozen_pane(const SpreadsheetReader& reader, std::string_view sheet) {
    if (reader.format == SpreadsheetFormat::Ods) {
        // The name has to match exactly. When no pane is recorded for the sheet, the loop falls
        // through to the empty result: no frozen rows, no frozen columns, no split.
        for (const OdsFrozenPane& p : reader.ods.frozen_panes)
            if (p.sheet == sheet) return SpreadsheetFrozenPane{p.rows, p.cols, std::nullopt};
    } else if (reader.format == SpreadsheetFormat::Xls) {
        XlsFrozenPane p = xls_frozen_pane(reader.xls, sheet);
        return SpreadsheetFrozenPane{p.rows, p.cols, std::nullopt};
    } else if (reader.format == SpreadsheetFormat::Xlsb) {
        XlsbSheetPane p = xlsb_sheet_pane(reader.xlsb, sheet);
        return SpreadsheetFrozenPane{p.rows, p.cols, p.split};
    }
    return {};
}

bool spreadsheet_value_range(SpreadsheetReader& reader, std::string_view sheet, ValueRange& out, std::string& error,
                             std::vector<uint64_t>* formula_cells) {
    // Cleared before the switch, so a list reused from sheet to sheet does not keep the previous
    // sheet's cells when the format is one that does not fill it.
    if (formula_cells) formula_cells->clear();
    switch (reader.format) {
    case SpreadsheetFormat::Ods: return read_ods_values(reader.ods, sheet, out, error);
    case SpreadsheetFormat::Xlsb: return read_xlsb_values(reader.xlsb, sheet, out, error);
    case SpreadsheetFormat::Xls: return read_xls_values(reader.xls, sheet, out, error);
    case SpreadsheetFormat::Xlsx: break;
    }
    XlsxReadStatus st = read_xlsx_values(reader.xlsx, sheet, out, formula_cells);
    // A chart or dialog sheet is no failure: the caller gets true and `error` stays as it was.
    if (st.error == XlsxReadError::None || st.error == XlsxReadError::NotAWorksheet) return true;
    error = std::move(st.message);
    return false;
}

bool spreadsheet_formula_range(SpreadsheetReader& reader, std::string_view sheet, FormulaRange& out, std::string& error) {
    switch (reader.format) {
    case SpreadsheetFormat::Ods: return read_ods_formulas(reader.ods, sheet, out, error);
    case SpreadsheetFormat::Xlsb: return read_xlsb_formulas(reader.xlsb, sheet, out, error);
    case SpreadsheetFormat::Xls: return read_xls_formulas(reader.xls, sheet, out, error);
    case SpreadsheetFormat::Xlsx: break;
    }
    XlsxReadStatus st = read_xlsx_formulas(reader.xlsx, sheet, out);
    // The same rule as for values, so a sheet without cells passes both reads and does not fail
    // the load at the second.
    if (st.error == XlsxReadError::None || st.error == XlsxReadError::NotAWorksheet) return true;
    error = std::move(st.message);
    return false;
}
