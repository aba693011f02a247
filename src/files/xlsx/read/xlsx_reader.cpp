// xlsx_reader.cpp: workbook-level reading of xlsx/xlsm packages.
//
// Index:
//   text helpers
//   part streams
//   styles: cell-format kinds
//   shared strings and string items
//   workbook part and relationships (standard open)
//   open_xlsx_reader
//
// The cell reader is xlsx_cell_reader.cpp.
#include "files/xlsx/read/xlsx_reader.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "files/package/inflated_parts.h"
#include "files/load/load_stages.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/package_parts.h"
#include "files/package/xml_namespaces.h"
#include "files/xlsx/read/xlsx_reader_parts.h"
#include "files/xlsx/read/xlsx_reader_text.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "platform/utf8.h"

// ---------------------------------------------------------------- text helpers

bool append_xml_text(std::string& out, std::string_view raw, bool cdata) {
    // Most cell texts are short ASCII without references: one look at each byte.
    bool plain = true;
    for (char ch : raw)
        if ((unsigned char)ch >= 0x80 || ch == '&' || ch == '\r') { plain = false; break; }
    // Nothing in a plain run needs decoding, folding or a UTF-8 check, so it is copied whole.
    // CDATA and ordinary text come out the same here, because without an '&' there is no reference
    // to tell them apart.
    if (plain) {
        out.append(raw);
        return true;
    }
    // XML reads a literal CR LF or lone CR as LF; only a reference (&#13;) gives a CR.
    std::string normalised;
    // Folding comes before references are decoded: the CR that &#13; produces further down must
    // survive, while a CR typed in the file must not.
    if (std::memchr(raw.data(), '\r', raw.size())) {
        normalised.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            // In CR LF the CR is dropped and the next turn copies the LF; a CR with no LF after it
            // becomes one. "a\r\nb\rc" gives "a\nb\nc".
            if (raw[i] != '\r') normalised += raw[i];
            else if (i + 1 >= raw.size() || raw[i + 1] != '\n') normalised += '\n';
        }
        // From here raw views normalised, which is why that string is declared outside this block:
        // it has to live until the text is appended.
        raw = normalised;
    }
    // In CDATA an '&' is an ordinary character, so such text skips the unescaping and needs just
    // the UTF-8 check. Both failing paths return before out is touched, so a refused text adds
    // nothing.
    if (cdata || std::memchr(raw.data(), '&', raw.size()) == nullptr) {
        if (!utf8_is_valid(raw)) return false;
        out.append(raw);
        return true;
    }
    std::optional<std::string> t = xml_unescape(raw);
    if (!t) return false;
    out += *t;
    return true;
}

// Plain ASCII is answered without building a string. The first byte that needs more hands the
// whole text to append_xml_text, so the two functions cannot disagree about what is valid.
bool xml_text_valid(std::string_view raw, bool cdata) {
    for (char ch : raw)
        if ((unsigned char)ch >= 0x80 || ch == '&' || ch == '\r') {
            std::string scratch;
            return append_xml_text(scratch, raw, cdata);
        }
    return true;
}

// An Empty element has no End event to follow it. Code that tracks being inside an element must
// therefore still tell Start and Empty apart after this test.
static bool is_start(XmlEvent ev) { return ev == XmlEvent::Start || ev == XmlEvent::Empty; }

// ---------------------------------------------------------------- part streams

PartOpen open_part_stream(ZipReader& z, std::string_view name, PartStream& s, std::string& error,
                          std::string_view* in_memory_out) {
    int64_t index = zip_find(z, name);
    // Absent leaves `error` as it was, since a caller may accept a missing part, as the shared
    // strings do.
    if (index < 0) return PartOpen::Absent;
    std::string_view in_memory;
    if (zip_inflated_part(z, index, in_memory)) {
        // Set just for a part parsed from memory; for a streamed one the caller's own value stays,
        // which tells the two cases apart.
        if (in_memory_out) *in_memory_out = in_memory;
        xml_reader_init_buffer(s.xml, in_memory);
        return PartOpen::Ok;
    }
    if (!zip_stream_open(z, index, s.zip, &error)) return PartOpen::Failed;
    // The XML reader keeps a pointer to s.zip, so `s` must stay at its address and outlive the
    // parsing.
    xml_reader_init_stream(s.xml, zip_stream_xml_source, &s.zip);
    return PartOpen::Ok;
}

// ---------------------------------------------------------------- styles: cell-format kinds

bool read_xlsx_cell_format_kinds(std::string_view styles_xml, bool strict, std::vector<uint8_t>& kinds) {
    StageScope stage(LOAD_STAGE_STYLES);
    kinds.clear();
    // Filled from numFmts and looked up by the xf entries after it, so it relies on numFmts
    // standing before cellXfs, as the styles part orders them. Ids are compared as text, not as
    // numbers.
    std::unordered_map<std::string, uint8_t> custom;  // numFmtId text -> kind
    XmlReader r;
    xml_reader_init_buffer(r, styles_xml);
    bool in_num_fmts = false, in_cell_xfs = false, style_sheet_closed = false;
    for (;;) {
        XmlEvent ev = xml_next(r);
        // A tolerant read reports success here and keeps the kinds gathered so far. Cells whose
        // format index lies past them have no entry in the list.
        if (ev == XmlEvent::Error) return !strict;
        if (ev == XmlEvent::Eof) return !strict || (style_sheet_closed && !in_num_fmts && !in_cell_xfs);
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::End) {
            if (local == "numFmts") in_num_fmts = false;
            else if (local == "cellXfs") in_cell_xfs = false;
            else if (local == "styleSheet") style_sheet_closed = true;
            continue;
        }
        if (!is_start(ev)) continue;
        if (local == "numFmts") {
            // For an empty <numFmts/> the flag must stay false, as no end tag would come to clear
            // it.
            in_num_fmts = ev == XmlEvent::Start;
        } else if (local == "cellXfs") {
            in_cell_xfs = ev == XmlEvent::Start;
        } else if (in_num_fmts && local == "numFmt") {
            std::optional<std::string_view> id = xml_attr_value(r.tag, "numFmtId");
            std::optional<std::string> code = xml_qualified_attr_value(r.tag, "formatCode");
            // A declared code takes precedence over the built-in meaning of its id. With an empty
            // code nothing is stored, and the id falls back to builtin_format_kind.
            if (id && code && !code->empty()) custom[std::string(*id)] = format_code_kind(*code);
        } else if (in_cell_xfs && local == "xf") {
            std::optional<std::string_view> id = xml_attr_value(r.tag, "numFmtId");
            uint8_t kind = CELL_FORMAT_OTHER;
            if (id) {
                auto it = custom.find(std::string(*id));
                kind = it != custom.end() ? it->second : builtin_format_kind(*id);
            }
            // An xf without a numFmtId still adds an entry, of kind OTHER: cells name their format
            // by its position in cellXfs, so a skipped one would move those after it.
            kinds.push_back(kind);
        }
    }
}

// ---------------------------------------------------------------- shared strings and string items

bool read_string_item(XmlReader& r, std::string& out) {
    out.clear();
    // The caller has already consumed the item's start tag, so the count begins at 1 and the item
    // ends when it falls to 0. An Empty event leaves it alone, having no end tag to balance it.
    int depth = 1;           // inside the item's own element
    int phonetic_depth = 0;  // > 0 inside rPh
    int text_depth = 0;      // > 0 inside a t element
    bool ok_utf8 = true;
    for (;;) {
        // <t>text</t> and the item's own end tag, taken whole: what the events below would do.
        std::string_view t;
        if (xml_take_simple_element(r, "t", t)) {
            // The append stands before `&& ok_utf8` so that it runs even after an earlier run
            // failed. Text of a t inside rPh is consumed and dropped.
            if (!phonetic_depth && !t.empty()) ok_utf8 = append_xml_text(out, t, false) && ok_utf8;
            continue;
        }
        // At depth 1 an si end tag can only be the item's own. An inline string's end tag is left
        // to the events below, where depth reaches 0.
        if (depth == 1 && xml_take_end_tag(r, "si")) break;
        XmlEvent ev = xml_next(r);
        // Both endings give false; the caller looks at the reader's `failed` flag to word its
        // message.
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) return false;
        if (ev == XmlEvent::Start) {
            ++depth;
            std::string_view local = xml_local_name(r.tag.name);
            if (local == "rPh") ++phonetic_depth;
            else if (local == "t") ++text_depth;
        } else if (ev == XmlEvent::End) {
            if (--depth == 0) break;
            std::string_view local = xml_local_name(r.tag.name);
            if (local == "rPh" && phonetic_depth) --phonetic_depth;
            else if (local == "t" && text_depth) --text_depth;
        } else if (ev == XmlEvent::Text) {
            if (text_depth && !phonetic_depth) ok_utf8 = append_xml_text(out, r.text, r.cdata) && ok_utf8;
        }
    }
    // Invalid UTF-8 inside an item is replaced rather than failing the workbook.
    if (!ok_utf8) out = "\xEF\xBF\xBD";
    // Escapes are decoded after the runs are joined, so one that is split between two rich runs is
    // still recognised.
    decode_x_escapes(out);
    return true;
}

bool read_xlsx_shared_strings(ZipReader& zip, std::string_view part, std::vector<std::string>& out, std::string& error) {
    StageScope stage(LOAD_STAGE_SHARED_STRINGS);
    out.clear();
    PartStream s;
    PartOpen opened = open_part_stream(zip, part, s, error);
    // A workbook without text cells may have no such part, so an absent one counts as an empty
    // table.
    if (opened == PartOpen::Absent) return true;
    if (opened == PartOpen::Failed) {
        error = "the shared strings part cannot be read: " + error;
        return false;
    }
    bool in_sst = false;
    std::string item;
    for (;;) {
        XmlEvent ev = xml_next(s.xml);
        if (ev == XmlEvent::Error) {
            error = "the shared strings part is malformed: " + s.xml.error;
            return false;
        }
        // Success returns at the sst end tag, so reaching the end of the part means it was cut
        // short, even if its items so far were whole.
        if (ev == XmlEvent::Eof) {
            error = "the shared strings part ends early";
            return false;
        }
        std::string_view local = xml_local_name(s.xml.tag.name);
        if (ev == XmlEvent::End) {
            if (local == "sst") return true;
            continue;
        }
        if (!is_start(ev)) continue;
        if (local == "sst") {
            if (ev == XmlEvent::Empty) return true;
            in_sst = true;
            // The declared count is only a hint; a bogus one must not reserve gigabytes.
            if (std::optional<std::string_view> n = xml_attr_value(s.xml.tag, "uniqueCount"))
                if (std::optional<uint64_t> v = parse_unsigned_text(*n)) out.reserve((size_t)std::min<uint64_t>(*v, 1u << 20));
        } else if (in_sst && local == "si") {
            if (ev == XmlEvent::Empty) {
                // Cells refer to strings by index, so an empty <si/> must take its place in the
                // table.
                out.emplace_back();
                continue;
            }
            if (!read_string_item(s.xml, item)) {
                error = s.xml.failed ? "the shared strings part is malformed: " + s.xml.error
                                     : std::string("the shared strings part ends early");
                return false;
            }
            // Copied rather than moved, which leaves `item` its buffer for the next string.
            out.push_back(item);
        }
    }
}

// ---------------------------------------------------------------- workbook part and relationships

bool read_xlsx_relationships(std::string_view text, bool strict, RelationshipMap& map) {
    XmlReader r;
    xml_reader_init_buffer(r, text);
    bool closed = false;
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Error) return !strict;
        // Well-formed events alone do not satisfy a strict read: the closing Relationships tag
        // must have been seen.
        if (ev == XmlEvent::Eof) return !strict || closed;
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::End && local == "Relationships") closed = true;
        if (!is_start(ev) || local != "Relationship") continue;
        std::optional<std::string_view> id = xml_attr_value(r.tag, "Id");
        std::optional<std::string> target = xml_qualified_attr_value(r.tag, "Target");
        // When an Id occurs twice the later Target wins. The map is not cleared first, so entries
        // the caller put there stay.
        if (id && target) map.insert_or_assign(std::string(*id), std::move(*target));
    }
}

// The sheet kind from the folder that holds its part ("xl/chartsheets/sheet1.xml").
static bool sheet_kind_from_path(std::string_view path, SheetKind& kind) {
    size_t last = path.rfind('/');
    if (last == std::string_view::npos) return false;
    size_t prev = path.rfind('/', last - 1);
    // For "xl/worksheets/sheet1.xml" the slashes are at 2 and 13, so the folder is the 10
    // characters from 3, "worksheets". With a single slash the folder starts at 0.
    std::string_view folder = path.substr(prev == std::string_view::npos ? 0 : prev + 1,
                                          last - (prev == std::string_view::npos ? 0 : prev + 1));
    if (folder == "worksheets") kind = SheetKind::Worksheet;
    else if (folder == "chartsheets") kind = SheetKind::ChartSheet;
    else if (folder == "dialogsheets") kind = SheetKind::DialogSheet;
    else if (folder == "macrosheets") kind = SheetKind::MacroSheet;
    else return false;
    return true;
}

// The sheet kind from its relationship type, whatever folder holds the part.
static bool sheet_kind_from_type(std::string_view type, SheetKind& kind) {
    // Just the last segment of the type URI is compared, so the transitional and strict forms of a
    // relationship type give the same kind.
    std::string_view last = type.substr(type.rfind('/') == std::string_view::npos ? 0 : type.rfind('/') + 1);
    if (last == "worksheet") kind = SheetKind::Worksheet;
    else if (last == "chartsheet") kind = SheetKind::ChartSheet;
    else if (last == "dialogsheet") kind = SheetKind::DialogSheet;
    else if (last == "xlMacrosheet" || last == "xlIntlMacrosheet") kind = SheetKind::MacroSheet;
    else return false;
    return true;
}

// Adds to `state` without clearing it. A sheet enters the three lists after its checks have
// passed, so a failure adds nothing for the sheet at fault, but the sheets before it remain.
bool read_xlsx_sheet_list(std::string_view text, const PackageParts& parts, bool strict, XlsxReaderState& state,
                          std::string& error) {
    XmlReader r;
    XmlNamespaces ns;
    xml_reader_init_buffer(r, text);
    bool closed = false;
    // Names as sheet names compare (ASCII letters in either case), to find one listed twice.
    std::unordered_set<std::string> names_seen;
    for (const XlsxSheetPart& s : state.sheets) names_seen.insert(ascii_lower(s.name));
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Error) {
            error = "the workbook part is malformed: " + r.error;
            return false;
        }
        if (ev == XmlEvent::Eof) {
            if (closed || !strict) return true;
            error = "the workbook part ends early";
            return false;
        }
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::End) {
            // The end tag's prefix is resolved while its element's scope is still open; leaving
            // first could drop the declaration it depends on.
            if (local == "workbook" && xml_element_is_spreadsheetml(ns, r.tag.name)) closed = true;
            xml_namespaces_leave(ns);
            continue;
        }
        if (!is_start(ev)) continue;
        xml_namespaces_enter(ns, r.tag);
        const bool ours = xml_element_is_spreadsheetml(ns, r.tag.name);
        // Resolved before an empty element's scope is left, because <sheet .../> may itself
        // declare the prefix of its r:id attribute.
        std::optional<std::string> id = ours && local == "sheet" ? xml_relationship_id(r.tag, ns) : std::nullopt;
        if (ev == XmlEvent::Empty) xml_namespaces_leave(ns);
        // An element of another namespace may also be called "sheet"; it is passed over, though
        // its scope was entered and left like the others to keep the nesting balanced.
        if (!ours) continue;
        if (local == "workbookPr") {
            std::optional<std::string_view> v = xml_attr_value(r.tag, "date1904");
            // Without the attribute, or with another value than these two, the workbook uses the
            // 1900 date system.
            state.date1904 = v && (*v == "1" || *v == "true");
            continue;
        }
        if (local != "sheet") continue;
        std::optional<std::string> name = xml_qualified_attr_value(r.tag, "name");
        if (!name) continue;
        // Two sheets of one name could not be told apart by the readers that go by name.
        if (!names_seen.insert(ascii_lower(*name)).second) {
            error = "the workbook lists two sheets named '" + *name + "'";
            return false;
        }
        XlsxSheetMetadata meta;
        meta.name = *name;
        if (std::optional<std::string_view> st = xml_attr_value(r.tag, "state")) {
            if (*st == "visible") meta.visibility = SheetVisibility::Visible;
            else if (*st == "hidden") meta.visibility = SheetVisibility::Hidden;
            else if (*st == "veryHidden") meta.visibility = SheetVisibility::VeryHidden;
            else if (strict) {
                error = "sheet '" + *name + "' has an unknown state";
                return false;
            }
        }
        std::string path;
        // A sheet with no relationship id and one whose id is unknown are treated alike: tolerant
        // reading keeps it with an empty part path and the default kind, Worksheet.
        auto target = id ? parts.rels.find(*id) : parts.rels.end();
        if (target != parts.rels.end()) {
            path = package_part_path(parts, target->second);
        } else if (strict) {
            error = "sheet '" + *name + "' has no part";
            return false;
        }
        // The usual folder names the kind; a part kept elsewhere says it by its relationship type.
        auto type = id ? parts.rel_types.find(*id) : parts.rel_types.end();
        if (!path.empty() && !sheet_kind_from_path(path, meta.kind) &&
            !(type != parts.rel_types.end() && sheet_kind_from_type(type->second, meta.kind))) {
            if (strict) {
                error = "sheet '" + *name + "' is of an unknown type";
                return false;
            }
            meta.kind = SheetKind::Worksheet;
        }
        // Tolerant reading lets the sheet through, and its metadata still says MacroSheet.
        if (strict && meta.kind == SheetKind::MacroSheet) {
            error = "sheet '" + *name + "' is a macro sheet";
            return false;
        }
        // The place is the size before the push, thus the index the sheet is about to get. sheets
        // and sheet_metadata grow together, so one index serves both.
        sheet_places_add(state.sheet_places, *name, uint32_t(state.sheets.size()));
        state.sheets.push_back({*name, path});
        state.sheet_metadata.push_back(std::move(meta));
    }
}

// ---------------------------------------------------------------- open_xlsx_reader

bool open_xlsx_reader(XlsxReaderState& state, std::unique_ptr<ZipReader> archive, std::string& error) {
    // Clears whatever the state held before, including its stop token, so a caller that wants to
    // stop the load sets the token after opening. `archive` must not be null, as it is
    // dereferenced just below.
    state = XlsxReaderState{};
    state.archive = std::move(archive);
    ZipReader& z = *state.archive;
    PackageParts parts = find_package_parts(z);
    std::optional<std::string> workbook = read_zip_part_string(z, parts.workbook);
    if (!workbook) {
        error = zip_find(z, parts.workbook) < 0 ? "the archive has no workbook part (" + parts.workbook + " is missing)"
                                                : "the workbook part cannot be read";
        return false;
    }
    if (!read_xlsx_sheet_list(*workbook, parts, false, state, error)) return false;
    // Styles are optional: when the part is absent or unreadable the list of kinds stays empty and
    // the open goes on.
    if (std::optional<std::string> styles = read_zip_part_string(z, parts.styles))
        read_xlsx_cell_format_kinds(*styles, false, state.cell_format_kinds);
    auto strings = std::make_shared<std::vector<std::string>>();
    if (!read_xlsx_shared_strings(z, parts.shared_strings, *strings, error)) return false;
    // The table is filled through a mutable pointer and becomes const on this assignment. After a
    // failure the state keeps its default empty table, so the pointer is not null.
    state.shared_strings = std::move(strings);
    return true;
}
