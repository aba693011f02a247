// xlsx_writer.cpp: part list, content types, relationships and the archive.
//
// Index:
//   final_sheet_names
//   fixed parts
//   write_xlsx_workbook
#include "files/xlsx/write/xlsx_writer.h"

#include "files/package/ooxml_helpers.h"
#include "files/package/zip_archive.h"
#include "files/xlsx/write/xlsx_drawing_writer.h"
#include "files/xlsx/write/xlsx_sheet_writer.h"
#include "files/xlsx/write/xlsx_styles_writer.h"
#include "formula/parse/tokens.h"
#include "model/function_prefixes.h"
#include "model/sheet.h"
#include "model/sheet_name.h"

// ---- final_sheet_names -------------------------------------------------------------------

// Byte length of the first n scalar values (UTF-8), or the whole text.
static size_t utf8_prefix_bytes(std::string_view s, size_t n) {
    // Each step takes one byte plus the continuation bytes (10xxxxxx) after it, so a cut never
    // falls inside a sequence: for "aé" the result is 1 with n = 1 and 3 with n = 2.
    size_t i = 0;
    for (size_t count = 0; i < s.size() && count < n; ++count) {
        ++i;
        while (i < s.size() && ((unsigned char)s[i] & 0xC0) == 0x80) ++i;
    }
    return i;
}

// Gives one name per sheet at the same position, which the workbook part and the charts index by.
// The steps run in order: clean, trim, fill in an empty name, cut to length, then make unique,
// since each earlier step can turn two different names into the same one.
std::vector<std::string> final_sheet_names(const std::vector<Sheet>& sheets) {
    std::vector<std::string> names;
    names.reserve(sheets.size());
    // Looks only at names already given out, so the first sheet with a name keeps it and later
    // ones get a suffix.
    auto taken = [&](std::string_view candidate) {
        for (const auto& n : names)
            if (same_sheet_name(n, candidate)) return true;
        return false;
    };
    for (size_t i = 0; i < sheets.size(); ++i) {
        std::string name;
        // Going byte by byte is enough: every byte tested for is ASCII, and all bytes of a longer
        // UTF-8 sequence are 0x80 or above. The unsigned casts matter where char is signed, as
        // those bytes would otherwise count as below 0x20 and be dropped.
        for (char c : sheets[i].name) {
            // Controls would be dropped by escaping later; dropping them first keeps names unique.
            if ((unsigned char)c < 0x20 || c == 0x7F) continue;
            bool forbidden = c == '*' || c == '/' || c == ':' || c == '?' || c == '[' || c == '\\' || c == ']';
            name.push_back(forbidden ? '_' : c);
        }
        // t is a view into name, so name must stay unchanged until base has copied the result.
        std::string_view t = trim_unicode_space(name);
        while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
        while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
        std::string base(t);
        // An unnamed third sheet becomes "Sheet3". If an earlier sheet already took that name, the
        // loop below settles it.
        if (base.empty()) base = "Sheet" + std::to_string(i + 1);
        // The limit counts scalar values, not bytes, so 31 accented letters are all kept.
        base.resize(utf8_prefix_bytes(base, 31));
        std::string final_name = base;
        // Every try starts again from base, so suffixes do not pile up: "Data", "Data_2", "Data"
        // ends as "Data", "Data_2", "Data_3", because k = 2 is already taken.
        for (uint64_t k = 2; taken(final_name); ++k) {
            std::string suffix = std::to_string(k);
            // Kept characters, underscore and digits together come to at most 31: k = 2 keeps 29
            // and k = 10 keeps 28. The test keeps the unsigned subtraction from wrapping.
            size_t keep = suffix.size() >= 30 ? 0 : 30 - suffix.size();
            final_name = base.substr(0, utf8_prefix_bytes(base, keep)) + "_" + suffix;
        }
        names.push_back(std::move(final_name));
    }
    return names;
}

// ---- fixed parts -------------------------------------------------------------------------------

static std::string content_types_xml(size_t sheet_count, bool macro, bool metadata, const std::string& overrides) {
    // Names the type of each part in the package. The part names here must match the entries
    // write_xlsx_workbook adds to the archive, and the two flags must be the ones that decide
    // whether those optional parts are added.
    std::string out = k_xml_decl;
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // The macro entry ends in .lua, which neither default above covers.
    if (macro) out += "<Default Extension=\"lua\" ContentType=\"application/x-lua\"/>";
    out += "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/theme/theme1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
    if (metadata)
        out += "<Override PartName=\"/xl/metadata.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheetMetadata+xml\"/>";
    for (size_t i = 1; i <= sheet_count; ++i)
        out += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
               ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    out += "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    // Already finished Override elements gathered while the drawings were written, so they go in
    // without escaping.
    out += overrides;
    out += "</Types>";
    return out;
}

// Ids need to be unique only within this one relationships part, so they do not clash with the
// rId1 to rId3 of the workbook's own relationships.
static std::string package_rels_xml() {
    std::string out = relationships_open();
    append_office_relationship(out, 1, "officeDocument", "xl/workbook.xml");
    // Spelled out by hand because the core properties type belongs to the package relationship
    // namespace, not the office one.
    out += "<Relationship Id=\"rId2\" Type=\"";
    out += k_rels_ns;
    out += "/metadata/core-properties\" Target=\"docProps/core.xml\"/>";
    append_office_relationship(out, 3, "extended-properties", "docProps/app.xml");
    out += "</Relationships>";
    return out;
}

// No creation or change time is put in, so the part is the same for every save.
static std::string core_xml() {
    std::string out = k_xml_decl;
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
           "<dc:creator>Tessarolune</dc:creator><cp:lastModifiedBy>Tessarolune</cp:lastModifiedBy></cp:coreProperties>";
    return out;
}

static std::string app_xml() {
    std::string out = k_xml_decl;
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
           "<Application>Tessarolune</Application></Properties>";
    return out;
}

// The tab a reader opens on: the first one not hidden. Readers show (LibreOffice
// even unhides) a hidden sheet that is the active tab.
static size_t shown_sheet(const std::vector<Sheet>& sheets) {
    // When every sheet is hidden the result falls back to 0, which is still a valid position.
    for (size_t i = 0; i < sheets.size(); ++i)
        if (!sheets[i].hidden && !sheets[i].very_hidden) return i;
    return 0;
}

// <definedNames>, when there are names: each with its scope's sheet position, its hidden
// flag and its text with the prefixes other programs need.
static void append_defined_names(std::string& out, const std::vector<Sheet>& sheets,
                                 const std::vector<DefinedName>& defined) {
    // The wrapper is opened by the first name that passes the checks, so a list whose names are
    // all skipped writes nothing.
    bool open = false;
    for (const DefinedName& d : defined) {
        if (d.name.empty() || d.text.empty()) continue;
        std::optional<size_t> scope;
        if (!d.scope.empty()) {
            // The scope is compared with the sheets' own names, not the cleaned ones from
            // final_sheet_names. The first match ends the loop.
            for (size_t i = 0; i < sheets.size() && !scope; ++i)
                if (same_sheet_name(sheets[i].name, d.scope)) scope = i;
            // Written without its scope, the name would become visible to the whole workbook, so
            // it is skipped instead.
            if (!scope) continue;
        }
        if (!open) out += "<definedNames>";
        open = true;
        out += "<definedName name=\"";
        xml_escape_into(d.name, out);
        out += '"';
        // A position from 0, unlike sheetId, which starts at 1 here.
        if (scope) out += " localSheetId=\"" + std::to_string(*scope) + "\"";
        if (d.hidden) out += " hidden=\"1\"";
        out += '>';
        // Prefixes go in while the text is still a plain formula; escaping comes last.
        xml_escape_into(add_function_prefixes(d.text), out);
        out += "</definedName>";
    }
    if (open) out += "</definedNames>";
}

// names must be the list final_sheet_names made from these same sheets, as both are read by one
// index. The schema fixes the element order: views, sheets, defined names.
static std::string workbook_xml(const std::vector<Sheet>& sheets, const std::vector<std::string>& names, size_t shown,
                                const std::vector<DefinedName>& defined) {
    std::string out = k_xml_decl;
    out += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"";
    out += k_office_rel;
    out += "\">";
    // Readers take tab 0 when no view is given, so the element is needed only for another tab.
    if (shown != 0) out += "<bookViews><workbookView activeTab=\"" + std::to_string(shown) + "\"/></bookViews>";
    out += "<sheets>";
    for (size_t i = 0; i < sheets.size(); ++i) {
        // One number serves as sheetId and relationship id; workbook_rels_xml must give sheet i +
        // 1 the same rId.
        std::string n = std::to_string(i + 1);
        out += "<sheet name=\"";
        xml_escape_into(names[i], out);
        out += "\" sheetId=\"" + n + "\"";
        // Tested first so that a sheet with both flags set gets the stronger state.
        if (sheets[i].very_hidden) out += " state=\"veryHidden\"";
        else if (sheets[i].hidden) out += " state=\"hidden\"";
        out += " r:id=\"rId" + n + "\"/>";
    }
    out += "</sheets>";
    append_defined_names(out, sheets, defined);
    out += "</workbook>";
    return out;
}

// The workbook's theme: chart series without a colour of their own take the accent
// colours, which some readers (LibreOffice) draw as nothing when there is no theme.
// Accents 1-6 are the chart palette's first six colours.
static std::string theme_xml() {
    std::string out = k_xml_decl;
    out += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Tessarolune\">"
           "<a:themeElements><a:clrScheme name=\"Tessarolune\">"
           "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
           "<a:dk2><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
           "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2>"
           "<a:accent3><a:srgbClr val=\"A5A5A5\"/></a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4>"
           "<a:accent5><a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr val=\"70AD47\"/></a:accent6>"
           "<a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink><a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink>"
           "</a:clrScheme><a:fontScheme name=\"Tessarolune\">"
           "<a:majorFont><a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
           "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
           "</a:fontScheme><a:fmtScheme name=\"Tessarolune\"><a:fillStyleLst>";
    // The schema asks for at least three entries in each of the style lists that follow; phClr
    // stands for the colour of whatever uses the style.
    for (int i = 0; i < 3; ++i) out += "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    out += "</a:fillStyleLst><a:lnStyleLst>";
    // Widths are in EMU, 12700 to a point, so the lines are 0.5, 1 and 1.5 points wide.
    for (int w : {6350, 12700, 19050})
        out += "<a:ln w=\"" + std::to_string(w) + "\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
    out += "</a:lnStyleLst><a:effectStyleLst>";
    for (int i = 0; i < 3; ++i) out += "<a:effectStyle><a:effectLst/></a:effectStyle>";
    out += "</a:effectStyleLst><a:bgFillStyleLst>";
    for (int i = 0; i < 3; ++i) out += "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    out += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
    return out;
}

// Worksheets take ids 1 to count, as workbook_xml refers to them, and the rest follow: with three
// sheets, styles is rId4, theme rId5 and metadata rId6. Targets are relative to xl/.
static std::string workbook_rels_xml(size_t count, bool metadata) {
    std::string out = relationships_open();
    for (size_t i = 1; i <= count; ++i)
        append_office_relationship(out, i, "worksheet", "worksheets/sheet" + std::to_string(i) + ".xml");
    append_office_relationship(out, count + 1, "styles", "styles.xml");
    append_office_relationship(out, count + 2, "theme", "theme/theme1.xml");
    if (metadata) append_office_relationship(out, count + 3, "sheetMetadata", "metadata.xml");
    out += "</Relationships>";
    return out;
}

// The cell metadata that marks cm="1" formulas as dynamic arrays, as other programs
// write it: one metadata type, one future-metadata block, one cell-metadata record.
static std::string metadata_xml() {
    // The indexes differ in base: cm and t count from 1, so both mean the first record, while v
    // counts from 0 into the future-metadata blocks.
    std::string out = k_xml_decl;
    out += "<metadata xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:xda=\"http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray\">"
           "<metadataTypes count=\"1\"><metadataType name=\"XLDAPR\" minSupportedVersion=\"120000\" copy=\"1\" "
           "pasteAll=\"1\" pasteValues=\"1\" merge=\"1\" splitFirst=\"1\" rowColShift=\"1\" clearFormats=\"1\" "
           "clearComments=\"1\" assign=\"1\" coerce=\"1\" cellMeta=\"1\"/></metadataTypes>"
           "<futureMetadata name=\"XLDAPR\" count=\"1\"><bk><extLst><ext uri=\"{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}\">"
           "<xda:dynamicArrayProperties fDynamic=\"1\" fCollapsed=\"0\"/></ext></extLst></bk></futureMetadata>"
           "<cellMetadata count=\"1\"><bk><rc t=\"1\" v=\"0\"/></bk></cellMetadata></metadata>";
    return out;
}

// ---- write_xlsx_workbook -----------------------------------------------------------------------

XlsxBytes write_xlsx_workbook(const std::vector<Sheet>& sheets, bool header, std::optional<std::string_view> macro_text,
                              const std::vector<DefinedName>& defined_names) {
    // Worksheets are written first because they fill the style table and tell whether metadata is
    // needed; drawings follow and supply overrides. Only then are the content types known and the
    // archive put together. Any error before that returns with bytes still empty.
    XlsxBytes result;
    if (sheets.empty()) {
        result.error = "nothing to save (no sheets)";
        return result;
    }
    const std::vector<std::string> names = final_sheet_names(sheets);
    StyleInterner interner;
    // Going into an empty interner first gives the default format index 0, the one a reader uses
    // for cells that name no style.
    intern_cell_format(interner, default_cell_format_key());

    // Worked out once, so the worksheet marked as shown and the workbook's active tab agree.
    const size_t shown = shown_sheet(sheets);
    std::vector<std::string> worksheets;
    worksheets.reserve(sheets.size());
    bool metadata = false;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // All sheets share one interner, so equal formats on different sheets get one index.
        WorksheetPart part = write_worksheet_part(sheets[i], i == shown, header, interner);
        if (part.error) {
            result.error = std::move(part.error);
            return result;
        }
        worksheets.push_back(std::move(part.text));
        // One sheet with dynamic arrays is enough to need the metadata part, which serves the
        // whole workbook.
        metadata = metadata || part.dynamic_arrays;
    }
    // Must wait for the last worksheet, since each may add keys.
    std::string styles = write_styles_xml(interner.keys);

    std::string overrides;
    std::vector<PackagePart> drawing_parts;
    // Both numbers run across the workbook, not per sheet: if only sheets 1 and 3 have charts,
    // their drawings are 1 and 2.
    uint64_t drawing_number = 1, chart_number = 1;
    // Built from all sheets and their final names before any drawing, as each drawing call gets
    // the full list.
    const std::vector<ChartSheetTarget> chart_targets = chart_sheet_targets(sheets, names, header);
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i].charts.empty()) continue;
        DrawingParts d = write_drawing_parts(sheets[i], i + 1, names[i], drawing_number, chart_number, header, overrides,
                                             drawing_parts, sheets, chart_targets);
        if (d.error) {
            result.error = std::move(d.error);
            return result;
        }
        // Carried into the next sheet with charts so that chart numbers go on rather than start
        // again.
        chart_number = d.next_chart_number;
        ++drawing_number;
    }

    ZipWriter zip;
    // The overrides are complete only after the drawing loop.
    zip_writer_add(zip, "[Content_Types].xml", content_types_xml(sheets.size(), macro_text.has_value(), metadata, overrides));
    zip_writer_add(zip, "_rels/.rels", package_rels_xml());
    zip_writer_add(zip, "docProps/core.xml", core_xml());
    zip_writer_add(zip, "docProps/app.xml", app_xml());
    zip_writer_add(zip, "xl/workbook.xml", workbook_xml(sheets, names, shown, defined_names));
    zip_writer_add(zip, "xl/_rels/workbook.xml.rels", workbook_rels_xml(sheets.size(), metadata));
    zip_writer_add(zip, "xl/styles.xml", std::move(styles));
    zip_writer_add(zip, "xl/theme/theme1.xml", theme_xml());
    if (metadata) zip_writer_add(zip, "xl/metadata.xml", metadata_xml());
    for (size_t i = 0; i < worksheets.size(); ++i)
        zip_writer_add(zip, "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", std::move(worksheets[i]));
    // Names and bytes are moved out, so drawing_parts is spent after this loop.
    for (PackagePart& p : drawing_parts) zip_writer_add(zip, std::move(p.name), std::move(p.bytes));
    // Tests for presence, not length: an empty macro text still gets its entry, in step with the
    // content type above.
    if (macro_text) zip_writer_add(zip, "xl/lua/macro.lua", std::string(*macro_text));

    std::string error;
    if (!zip_writer_finish(zip, result.bytes, &error)) {
        // Clears whatever was put in before the failure, keeping the rule that an error comes with
        // empty bytes.
        result.bytes.clear();
        result.error = error;
    }
    return result;
}
