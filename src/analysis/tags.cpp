// tags.cpp: the cell-tag store inside workbook files (see tags.h).
//
// Index:
//   texts: xml_safe_text, escape_tag_text, ascii_upper, utc_minute_text
//   tag part: write_inline_string_cell, write_tags_sheet_xml
//   package parts: read_zip_text_entry, largest_number_after, normalise_target,
//                  find_tags_sheet_target, registration checks and edits
//   reading: cell_text_trimmed, read_cell_tags
//   attach_kpi_tags
//   add_cell_tag
#include "analysis/tags.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "analysis/kpi.h"
#include "files/load/spreadsheet_reader.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/xml_reader.h"
#include "files/package/zip_archive.h"
#include "formula/functions/text_case.h"
#include "formula/parse/tokens.h"
#include "model/format/date_serial.h"
#include "model/format/display_text.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/utf8.h"
#include "platform/whole_file.h"

static const char* const MAIN_NAMESPACE = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The transitional and the strict form of the format use different addresses for the same
// namespace, and a workbook may bind either.
static const char* const RELATIONSHIPS_NAMESPACES[2] = {"http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                                        "http://purl.oclc.org/ooxml/officeDocument/relationships"};

// The name has no leading "/", as zip entries are named; the content type entry adds one.
// TAG_RELATIONSHIP_TARGET has to resolve to this same part, or a newly registered sheet would not
// be found again.
std::string_view default_tags_sheet_path() { return "xl/worksheets/sheetQxTags.xml"; }

// ---------------------------------------------------------------------------
// texts

// Valid UTF-8 without the characters XML 1.0 forbids (controls other than tab, line feed
// and carriage return, U+FFFE, U+FFFF), so a written tag part always reads back.
static std::string xml_safe_text(std::string_view raw) {
    std::string s = utf8_is_valid(raw) ? std::string(raw) : utf8_lossy(raw);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = (unsigned char)s[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        // EF BF BE and EF BF BF are the UTF-8 forms of U+FFFE and U+FFFF. The two extra steps here
        // and the loop's own step pass over all three bytes.
        if (c == 0xef && i + 2 < s.size() && (unsigned char)s[i + 1] == 0xbf &&
            ((unsigned char)s[i + 2] == 0xbe || (unsigned char)s[i + 2] == 0xbf)) {
            i += 2;
            continue;
        }
        out.push_back((char)c);
    }
    return out;
}

// Exactly four characters are escaped; the apostrophe stays.
static void escape_tag_text(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
}

// Changes only a to z, so the bytes of other UTF-8 characters stay intact. It serves cell
// references and the caseless comparison of part names.
static std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    return out;
}

// "YYYY-MM-DD HH:MM" of the UTC clock, seconds dropped.
static std::string utc_minute_text() {
    double now = unix_time_seconds();
    // A clock that is not finite or not above zero counts as second 0, which keeps the cast
    // defined and the remainder below from going negative.
    int64_t secs = std::isfinite(now) && now > 0 ? (int64_t)std::floor(now) : 0;
    CivilDate d = civil_from_days(secs / 86400);
    int64_t in_day = secs % 86400;
    char buf[64];
    // For example, 45296 seconds into the day give 12:34, since 43200 make 12 hours and the
    // remaining 2096 hold 34 whole minutes.
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld", (long long)d.year, d.month, d.day,
                  (long long)(in_day / 3600), (long long)(in_day % 3600 / 60));
    return buf;
}

// ---------------------------------------------------------------------------
// the tag part

std::string write_inline_string_cell(uint64_t row, uint64_t col, std::string_view text) {
    // Row and column count from zero, so row 1, column 2 is C2. The column is written as a single
    // letter and must stay below 26. Inline text keeps the tags out of the shared strings part,
    // and xml:space keeps spaces at the ends of the text.
    std::string out = "<c r=\"";
    out.push_back((char)('A' + col));
    out += std::to_string(row + 1);
    out += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    escape_tag_text(out, xml_safe_text(text));
    out += "</t></is></c>";
    return out;
}

// Writes the whole part anew from the list, so a tag left out of the list is gone from the sheet.
// Row 1 holds the headers and tag k goes to row k + 2.
std::string write_tags_sheet_xml(const std::vector<CellTag>& tags) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet xmlns=\"";
    out += MAIN_NAMESPACE;
    out += "\"><sheetData><row r=\"1\">";
    for (uint64_t c = 0; c < 6; ++c) out += write_inline_string_cell(0, c, TAG_HEADERS[c]);
    out += "</row>";
    for (size_t k = 0; k < tags.size(); ++k) {
        const CellTag& t = tags[k];
        // An absent note, author or time becomes an empty cell, which read_cell_tags turns back
        // into an absent one. The views point into t and are used only while it is in reach.
        const std::string_view fields[6] = {t.sheet, t.cell, t.tag, t.note ? *t.note : std::string_view(),
                                            t.author ? *t.author : std::string_view(),
                                            t.created ? *t.created : std::string_view()};
        out += "<row r=\"" + std::to_string(k + 2) + "\">";
        // The cell writer counts rows from zero, so k + 1 here names the same row as k + 2 in the
        // row element: the first tag has r="2" and starts at A2.
        for (uint64_t c = 0; c < 6; ++c) out += write_inline_string_cell(k + 1, c, fields[c]);
        out += "</row>";
    }
    out += "</sheetData></worksheet>";
    return out;
}

// ---------------------------------------------------------------------------
// package parts

bool read_zip_text_entry(ZipReader& z, std::string_view name, std::string& text, std::string& error) {
    int64_t index = zip_find(z, name);
    if (index < 0) {
        error = "missing " + std::string(name) + ": No such file";
        return false;
    }
    // Opened only to tell the errors apart: an entry that cannot be opened is reported as missing,
    // one whose data fails as unreadable. The data itself is read afresh by zip_read_whole.
    ZipStream probe;
    std::string why;
    if (!zip_stream_open(z, index, probe, &why)) {
        error = "missing " + std::string(name) + ": " + why;
        return false;
    }
    if (!zip_read_whole(z, index, text, &why)) {
        error = "couldn't read " + std::string(name) + ": " + why;
        return false;
    }
    // The callers search and splice these parts as UTF-8 bytes, so a part in UTF-16 with its byte
    // order mark is refused here.
    if (!utf8_is_valid(text)) {
        error = "couldn't read " + std::string(name) + ": stream did not contain valid UTF-8";
        return false;
    }
    return true;
}

// Looks only at digits that directly follow the marker: with Id="rId3" and Id="rId12" and the
// marker Id="rId the result is 12. It is 0 when no number follows, which makes 1 the next free id.
uint32_t largest_number_after(std::string_view text, std::string_view marker) {
    uint32_t best = 0;
    // An empty marker would match at the same place for ever.
    if (marker.empty()) return 0;
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + marker.size())) {
        size_t i = at + marker.size();
        uint64_t v = 0;
        size_t digits = 0;
        bool fits = true;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v = v * 10 + (uint64_t)(text[i] - '0');
            // Holding v at 2^32 keeps the next multiplication from overflowing 64 bits, however
            // many digits follow. Such a number is passed over, not counted as the maximum.
            if (v > UINT32_MAX) fits = false, v = UINT32_MAX + 1ull;
            ++i, ++digits;
        }
        if (digits && fits && v > best) best = (uint32_t)v;
    }
    return best;
}

// The Part's "xl/" + target (or the target without its leading "/"), with "." and empty
// segments dropped and ".." applied; none for a climb above the root, "\" or NUL.
static std::optional<std::string> normalise_target(std::string_view target, std::string* error) {
    if (target.find('\\') != std::string_view::npos || target.find('\0') != std::string_view::npos) {
        if (error) *error = "tag sheet target " + std::string(target) + " is not a valid part name";
        return std::nullopt;
    }
    // Relative targets start from the folder of workbook.xml: "worksheets/a.xml" becomes
    // "xl/worksheets/a.xml", "/xl/a.xml" becomes "xl/a.xml", and "../a.xml" becomes "a.xml".
    std::string joined = !target.empty() && target[0] == '/' ? std::string(target.substr(1)) : "xl/" + std::string(target);
    // The segments are views into joined, which must stay unchanged until they are put together
    // again.
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (true) {
        size_t slash = rest.find('/');
        std::string_view seg = rest.substr(0, slash);
        if (seg == "..") {
            // In "../../a.xml" the first ".." removes "xl" and the second finds nothing left to
            // remove.
            if (parts.empty()) {
                if (error) *error = "tag sheet target " + std::string(target) + " climbs above the package root";
                return std::nullopt;
            }
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    std::string out;
    for (std::string_view p : parts) {
        if (!out.empty()) out.push_back('/');
        out.append(p);
    }
    return out;
}

// Goes from the sheet's name to its relationship id, then to the relationship and its target.
// There are three outcomes: a part name, none with the error untouched when the sheet is not found
// in this spelling, and none with the error set when the target is unusable. The caller must tell
// the last two apart.
std::optional<std::string> find_tags_sheet_target(std::string_view workbook, std::string_view rels, std::string* error) {
    size_t at = workbook.find("name=\"_qx_tags\"");
    if (at == std::string_view::npos) return std::nullopt;
    size_t end = workbook.find("/>", at);
    if (end == std::string_view::npos) end = workbook.find('>', at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view element = workbook.substr(at, end - at);
    // The namespace prefix is free, so "r:id" and any other prefix match. The id is looked for
    // only after the name, because the element text starts there.
    size_t id_at = element.find(":id=\"");
    if (id_at == std::string_view::npos) return std::nullopt;
    id_at += 5;
    size_t id_end = element.find('"', id_at);
    if (id_end == std::string_view::npos) return std::nullopt;
    std::string id(element.substr(id_at, id_end - id_at));
    // The closing quote belongs to the search, so rId1 does not match rId12.
    size_t rel_at = rels.find("Id=\"" + id + "\"");
    if (rel_at == std::string_view::npos) return std::nullopt;
    // Widening to the whole element lets Target stand before or after Id.
    size_t lt = rels.rfind('<', rel_at);
    size_t gt = rels.find('>', rel_at);
    if (lt == std::string_view::npos || gt == std::string_view::npos) return std::nullopt;
    std::string_view rel = rels.substr(lt, gt - lt);
    size_t t = rel.find("Target=\"");
    if (t == std::string_view::npos) return std::nullopt;
    t += 8;
    size_t t_end = rel.find('"', t);
    if (t_end == std::string_view::npos) return std::nullopt;
    return normalise_target(rel.substr(t, t_end - t), error);
}

// Compares names without their prefix and values after unescaping, so a value written with
// entities still matches. An attribute whose value cannot be unescaped is passed over.
static bool attr_local_equals(const XmlStartTag& tag, std::string_view local, std::string_view value, bool ascii_case) {
    for (XmlAttrCursor a{tag.attrs}; auto at = next_xml_attribute(a);) {
        if (xml_local_name(at->key) != local) continue;
        std::optional<std::string> v = xml_unescape(at->value);
        if (!v) continue;
        if (ascii_case ? ascii_upper(*v) == ascii_upper(value) : *v == value) return true;
    }
    return false;
}

// Whether any element of the part with this local name has the attribute value.
static bool part_has_element(std::string_view xml, std::string_view element, std::string_view attr,
                             std::string_view value, bool ascii_case) {
    // An XML error ends the scan just as the end of the text does, with false unless a match came
    // earlier.
    XmlReader r;
    xml_reader_init_buffer(r, xml);
    for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof && ev != XmlEvent::Error;)
        if ((ev == XmlEvent::Start || ev == XmlEvent::Empty) && xml_local_name(r.tag.name) == element &&
            attr_local_equals(r.tag, attr, value, ascii_case))
            return true;
    return false;
}

// The prefix bound to the relationships namespace on the elements down to <sheets>.
static std::optional<std::string> relationships_prefix(std::string_view workbook) {
    XmlReader r;
    xml_reader_init_buffer(r, workbook);
    for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof && ev != XmlEvent::Error;) {
        if (ev != XmlEvent::Start && ev != XmlEvent::Empty) continue;
        for (XmlAttrCursor a{r.tag.attrs}; auto at = next_xml_attribute(a);) {
            // Only prefixed bindings count, since a default namespace does not apply to attributes
            // and the id attribute of the new sheet needs a prefix.
            if (at->key.substr(0, 6) != "xmlns:") continue;
            for (const char* ns : RELATIONSHIPS_NAMESPACES)
                if (at->value == ns) return std::string(at->key.substr(6));
        }
        // The test comes after the attributes of <sheets> itself, whose bindings are in scope for
        // a new sheet inside it. Bindings on later elements would not be.
        if (xml_local_name(r.tag.name) == "sheets") break;
    }
    return std::nullopt;
}

// Returns an equal text when nothing matches, which register_tag_sheet uses to notice a missing
// end tag. The searched text must not be empty, or the loop would never advance.
static std::string replace_all(std::string_view text, std::string_view what, std::string_view with) {
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size()) {
        out.append(text.substr(from, at - from));
        out.append(with);
    }
    out.append(text.substr(from));
    return out;
}

// ---------------------------------------------------------------------------
// reading

std::string cell_text_trimmed(const ValueRange& range, const ReaderCell* cell) {
    // A tag sheet edited by hand can hold numbers, booleans or dates where text was written, so
    // each kind is turned into text. A null cell, as for a column absent from the row, gives an
    // empty text.
    if (!cell) return {};
    std::string text;
    switch (cell->kind) {
    case ReaderValueKind::Empty: return {};
    case ReaderValueKind::Integer: text = std::to_string(cell->integer); break;
    case ReaderValueKind::Float: text = general_number_text(cell->number); break;
    case ReaderValueKind::Bool: text = cell->boolean ? "TRUE" : "FALSE"; break;
    case ReaderValueKind::DateTime: text = date_serial_text(cell->number); break;
    default: text = std::string(reader_cell_text(range, *cell)); break;
    }
    return std::string(trim_unicode_space(text));
}

// A workbook without a tag sheet is a success with an empty list; false is kept for files that
// cannot be read or are of another format. The caller's old list is cleared in either case.
bool read_cell_tags(const std::string& path, std::vector<CellTag>& tags, std::string& error) {
    tags.clear();
    SpreadsheetReaderOpen opened = open_spreadsheet_reader(path);
    if (!opened.reader) {
        error = "couldn't open " + path + ": " + opened.error;
        return false;
    }
    // The tag sheet lives in xlsx and xlsm packages only; the reader opens other formats too.
    if (opened.reader->format != SpreadsheetFormat::Xlsx) {
        error = "couldn't open " + path + ": cell tags are kept in xlsx and xlsm workbooks only";
        return false;
    }
    bool listed = false;
    for (const XlsxSheetMetadata& m : spreadsheet_sheets(*opened.reader)) listed |= m.name == TAG_SHEET_NAME;
    if (!listed) return true;
    ValueRange range;
    std::string why;
    if (!spreadsheet_value_range(*opened.reader, TAG_SHEET_NAME, range, why)) {
        error = "couldn't read tag sheet " + path + ": " + why;
        return false;
    }
    // A tag is a run of neighbouring cells with the same row number, so the loop relies on the
    // cells of a row standing together.
    size_t k = 0;
    while (k < range.cells.size()) {
        uint32_t row = range.cells[k].row;
        const ReaderCell* cells[6] = {};
        for (; k < range.cells.size() && range.cells[k].row == row; ++k) {
            // Columns count from the first column of the used range. The subtraction is unsigned,
            // so the one test also drops a column left of the start, which would wrap to a huge
            // number.
            uint64_t c = (uint64_t)range.cells[k].col - range.start_col;
            if (c < 6) cells[c] = &range.cells[k];
        }
        std::string f[6];
        bool header = true;
        for (int c = 0; c < 6; ++c) {
            f[c] = cell_text_trimmed(range, cells[c]);
            header &= f[c] == TAG_HEADERS[c];
        }
        // A row equal to the headers is skipped wherever it stands, as is one without a sheet or a
        // tag text; an empty cell reference is accepted. Skipped rows never enter the list, so the
        // next add_cell_tag writes the sheet without them.
        if (header || f[0].empty() || f[2].empty()) continue;
        CellTag t;
        t.sheet = f[0];
        t.cell = ascii_upper(f[1]);
        t.tag = f[2];
        if (!f[3].empty()) t.note = f[3];
        if (!f[4].empty()) t.author = f[4];
        if (!f[5].empty()) t.created = f[5];
        tags.push_back(std::move(t));
    }
    return true;
}

// ---------------------------------------------------------------------------
// attach_kpi_tags

void attach_kpi_tags(std::vector<KpiRecord>& records, const std::vector<CellTag>& tags) {
    if (tags.empty()) return;
    std::unordered_map<std::string, std::vector<std::string>> by_cell;
    // The NUL keeps sheet and cell apart, so sheet "Q" with "A1" and sheet "QA" with "1" get
    // different keys. Sheet names match without regard to case, and several tags on one cell stay
    // in list order, duplicates included.
    for (const CellTag& t : tags) by_cell[unicode_lower(t.sheet) + '\0' + ascii_upper(t.cell)].push_back(t.tag);
    for (KpiRecord& r : records) {
        // The record's cell is used as it stands, so it must already be in upper case to match.
        auto it = by_cell.find(unicode_lower(r.sheet) + '\0' + r.cell);
        // Replaces the record's tags instead of adding to them, so a second call does not double
        // them. Records without a match keep what they had.
        if (it != by_cell.end()) r.tags = it->second;
    }
}

// ---------------------------------------------------------------------------
// add_cell_tag

namespace {

struct Registration {
    std::string workbook, rels, types;
};

// The three part texts with the tag sheet registered, or an error.
bool register_tag_sheet(ZipReader& z, const std::string& workbook, const std::string& rels, const std::string& types,
                        Registration& out, std::string& error) {
    // Reached only when find_tags_sheet_target gave no part. That search wants one exact spelling,
    // while this one reads the XML, so an entry such as name='_qx_tags' ends in an error instead
    // of a second sheet of the same name.
    if (part_has_element(workbook, "sheet", "name", TAG_SHEET_NAME, false)) {
        error = "workbook.xml names a sheet _qx_tags whose part cannot be found";
        return false;
    }
    // Writing over an unclaimed part, or declaring its type twice, would damage the package. The
    // declared name is compared without case, as part names are.
    if (zip_find(z, default_tags_sheet_path()) >= 0 ||
        part_has_element(types, "Override", "PartName", "/" + std::string(default_tags_sheet_path()), true)) {
        error = "the archive already holds a part " + std::string(default_tags_sheet_path()) + " that no sheet names";
        return false;
    }
    // The new ids are one above the largest in use: with rId12 and sheetId 5 present, the tag
    // sheet gets rId13 and 6. Relationship ids of another form are not counted and cannot collide
    // with "rId" and a number.
    uint32_t largest_id = largest_number_after(rels, "Id=\"rId"), largest_sheet = largest_number_after(workbook, "sheetId=\"");
    // One more than the largest 32-bit value would wrap to 0.
    if (largest_id == UINT32_MAX || largest_sheet == UINT32_MAX) {
        error = "workbook.xml has no relationship or sheet id left to register the tag sheet";
        return false;
    }
    std::optional<std::string> prefix = relationships_prefix(workbook);
    if (!prefix) {
        error = "workbook.xml binds no prefix to the relationships namespace to register the tag sheet";
        return false;
    }
    std::string rid = "rId" + std::to_string(largest_id + 1);
    std::string sheet = "<sheet name=\"" + std::string(TAG_SHEET_NAME) + "\" sheetId=\"" +
                        std::to_string(largest_sheet + 1) + "\" state=\"" + std::string(TAG_SHEET_STATE) + "\" " +
                        *prefix + ":id=\"" + rid + "\"/>";
    std::string relationship = "<Relationship Id=\"" + rid + "\" Type=\"" + std::string(TAG_RELATIONSHIP_TYPE) +
                               "\" Target=\"" + std::string(TAG_RELATIONSHIP_TARGET) + "\"/>";
    std::string override_ = "<Override PartName=\"/" + std::string(default_tags_sheet_path()) + "\" ContentType=\"" +
                            std::string(TAG_CONTENT_TYPE) + "\"/>";
    // The sheet goes in last, so the existing sheets keep their positions, by which defined names
    // and the active tab refer to them.
    out.workbook = replace_all(workbook, "</sheets>", sheet + "</sheets>");
    // The inserted text is never empty, so an unchanged result means the end tag was not found. A
    // workbook that writes it with a prefix, as in </x:sheets>, stops here too.
    if (out.workbook == workbook) {
        error = "workbook.xml has no </sheets> to register the tag sheet";
        return false;
    }
    out.rels = replace_all(rels, "</Relationships>", relationship + "</Relationships>");
    if (out.rels == rels) {
        error = "workbook.xml.rels has no </Relationships> to register the tag sheet";
        return false;
    }
    out.types = replace_all(types, "</Types>", override_ + "</Types>");
    if (out.types == types) {
        error = "[Content_Types].xml has no </Types> to register the tag sheet";
        return false;
    }
    return true;
}

// Whether the tag sheet's part lies among the worksheets and no other relationship of the
// workbook names it: anything else (the shared strings, the workbook, another sheet) would
// be overwritten by the tags.
bool is_own_worksheet_part(const std::string& part, std::string_view rels) {
    std::string_view name = part;
    const std::string_view folder = "xl/worksheets/";
    if (ascii_upper(name.substr(0, folder.size())) != ascii_upper(folder)) return false;
    name.remove_prefix(folder.size());
    // Allows only files directly in the folder, with at least one character before the ".xml"
    // ending.
    if (name.empty() || name.find('/') != std::string_view::npos || name.size() < 5 ||
        ascii_upper(name.substr(name.size() - 4)) != ".XML")
        return false;
    // Counts the relationships that lead to this part. The tag sheet's own must be the only one; a
    // second means that something else uses the part too.
    uint32_t naming = 0;
    XmlReader r;
    xml_reader_init_buffer(r, rels);
    for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof && ev != XmlEvent::Error;) {
        if ((ev != XmlEvent::Start && ev != XmlEvent::Empty) || xml_local_name(r.tag.name) != "Relationship") continue;
        std::optional<std::string> target = xml_qualified_attr_value(r.tag, "Target");
        if (!target) continue;
        // Targets are normalised first, so "/xl/worksheets/a.xml" and "worksheets/a.xml" count as
        // the same part. One that cannot be normalised cannot name this part and is passed over
        // without an error.
        std::optional<std::string> normal = normalise_target(*target, nullptr);
        if (normal && ascii_upper(*normal) == ascii_upper(part)) ++naming;
    }
    return naming == 1;
}

// Builds the new archive in memory and touches the file only at the end, so a failure in reading,
// checking or packing leaves the workbook as it was. The list must hold the existing tags as well,
// because the tag part is replaced whole.
bool rewrite_with_tags(const std::string& path, const std::vector<CellTag>& all, std::string& error) {
    bool too_large = false;
    // Cleared so that a failed read does not report a leftover errno; EIO stands in when the read
    // sets none.
    errno = 0;
    std::shared_ptr<const std::string> bytes = read_whole_file(path, &too_large);
    if (!bytes) {
        error = "couldn't read " + path + ": " +
                (too_large ? std::string("file is larger than a quarter of the memory") : std::string(std::strerror(errno ? errno : EIO)));
        return false;
    }
    std::string why;
    std::unique_ptr<ZipReader> z = zip_open_bytes(bytes, &why);
    if (!z) {
        error = "not a valid xlsx zip: " + why;
        return false;
    }
    std::string workbook, rels, types;
    if (!read_zip_text_entry(*z, "xl/workbook.xml", workbook, error) ||
        !read_zip_text_entry(*z, "xl/_rels/workbook.xml.rels", rels, error) ||
        !read_zip_text_entry(*z, "[Content_Types].xml", types, error))
        return false;

    std::string target_error;
    std::optional<std::string> target = find_tags_sheet_target(workbook, rels, &target_error);
    // This must come before the test of target: an unusable target also gives none, and taking
    // that for "not registered" would try to add a second tag sheet.
    if (!target_error.empty()) {
        error = target_error;
        return false;
    }
    if (target && !is_own_worksheet_part(*target, rels)) {
        error = "tag sheet target " + *target + " is not a worksheet part of its own";
        return false;
    }
    Registration reg;
    bool registering = !target;
    if (registering && !register_tag_sheet(*z, workbook, rels, types, reg, error)) return false;
    std::string part = target ? *target : std::string(default_tags_sheet_path());

    ZipWriter w;
    uint64_t count = zip_entry_count(*z);
    for (uint64_t i = 0; i < count; ++i) {
        std::string name = zip_entry_name(*z, i);
        // Parts written anew below are left out of the copy, since the archive would otherwise
        // hold two entries of the same name. When the sheet is already registered, only the tag
        // part is replaced and the three package parts are copied with the rest.
        if (name == part) continue;
        if (registering && (name == "xl/workbook.xml" || name == "xl/_rels/workbook.xml.rels" || name == "[Content_Types].xml"))
            continue;
        zip_writer_add_raw(w, *z, i);
    }
    auto add_new = [&](std::string name, std::string data) {
        // The message is built before name is moved into the writer, and then set on the entry
        // just added, which is the last one.
        std::string prefix = "writing " + name;
        zip_writer_add(w, std::move(name), std::move(data));
        w.entries.back().error_prefix = std::move(prefix);
    };
    add_new(part, write_tags_sheet_xml(all));
    if (registering) {
        add_new("xl/workbook.xml", std::move(reg.workbook));
        add_new("xl/_rels/workbook.xml.rels", std::move(reg.rels));
        add_new("[Content_Types].xml", std::move(reg.types));
    }
    w.finish_error_prefix = "finalizing zip";
    std::string archive;
    if (!zip_writer_finish(w, archive, &error)) return false;

    AtomicFile f;
    if (FileError e = atomic_file_begin(f, path, "." + std::string(TAG_TEMP_EXTENSION))) {
        // The temporary name is still empty when the failure came before one was chosen; the
        // message then names the workbook.
        error = "couldn't write " + (f.temp.empty() ? path : f.temp.string()) + ": " + *e;
        return false;
    }
    std::string temp = f.temp.string();
    if (FileError e = atomic_file_write(f, archive.data(), archive.size())) {
        error = "couldn't write " + temp + ": " + *e;
        return false;
    }
    if (FileError e = atomic_file_commit(f)) {
        error = "couldn't replace " + path + ": " + *e;
        return false;
    }
    return true;
}

}  // namespace

// Checks the new tags, locks, reads the existing ones, appends and rewrites, in that order. An
// empty batch still rewrites the workbook and registers the tag sheet if there is none. On failure
// total stays 0.
bool add_cell_tag(const std::string& path, const std::vector<CellTag>& new_tags, uint64_t& total, std::string& error) {
    total = 0;
    // Tested before the file is touched, so one bad tag rejects the whole batch. read_cell_tags
    // would skip such a row, and the tag would be lost.
    for (const CellTag& t : new_tags)
        if (trim_unicode_space(t.sheet).empty() || trim_unicode_space(t.tag).empty()) {
            error = "a tag needs a sheet name and a tag text";
            return false;
        }
    // Declared at function level so that it spans the read and the replacement. Without it, two
    // writers could read the same list and the later one would drop the other's tags.
    FileLock lock;
    if (std::optional<std::string> e = lock_file_at_path(lock, path)) {
        std::vector<CellTag> ignored;
        // When the lock fails, the workbook is read just to get a more exact message, such as a
        // wrong format. Only if that read succeeds is the lock's own error reported; the call
        // fails either way.
        if (read_cell_tags(path, ignored, error)) error = "couldn't read " + path + ": " + *e;
        return false;
    }
    std::vector<CellTag> all;
    if (!read_cell_tags(path, all, error)) return false;
    // Taken once, so all tags of a batch that bring no time of their own share the same one.
    std::string now = utc_minute_text();
    // Works on copies, so the caller's tags keep their blanks. Only the cell is trimmed here;
    // sheet and tag text are stored as given and trimmed when read back.
    for (CellTag t : new_tags) {
        t.cell = ascii_upper(trim_unicode_space(t.cell));
        if (!t.author) t.author = std::string(TAG_DEFAULT_AUTHOR);
        if (!t.created) t.created = now;
        all.push_back(std::move(t));
    }
    if (!rewrite_with_tags(path, all, error)) return false;
    // Set only after the file has been replaced, and counts the earlier tags together with the new
    // ones.
    total = all.size();
    return true;
}
