// xlsx_sheet_list.cpp: sheet list, relationships and part paths.
#include "files/xlsx/read/xlsx_sheet_list.h"

#include "files/package/ooxml_helpers.h"
#include "files/package/xml_namespaces.h"
#include "files/package/xml_reader.h"
#include "model/function_prefixes.h"

// Reads the workbook part and its relationships with a streaming XmlReader and turns relationship
// targets into part paths. Each parser pulls events until Eof or Error, so broken XML yields what
// was gathered up to that point. The entries from parse_workbook_sheets go into
// parse_workbook_defined_names, which looks up a name's scope in them by index, so the sheet list
// has to be parsed first. An entry's relationship_id is a key for the map from
// parse_workbook_rels, and resolve_part_path joins a target found there to a folder.
std::vector<WorkbookSheetEntry> parse_workbook_sheets(std::string_view text) {
    std::vector<WorkbookSheetEntry> out;
    std::optional<uint64_t> active_tab;
    uint64_t listed = 0;  // sheet elements, with or without a name
    std::optional<uint64_t> active_entry;
    XmlReader r;
    XmlNamespaces ns;
    xml_reader_init_buffer(r, text);
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::End) {
            // Tested before the scope is left, since the element's prefix may be declared on the
            // element itself.
            const bool ours = xml_element_is_spreadsheetml(ns, r.tag.name);
            xml_namespaces_leave(ns);
            if (local == "sheets" && ours) break;
            continue;
        }
        if (ev != XmlEvent::Start && ev != XmlEvent::Empty) continue;
        xml_namespaces_enter(ns, r.tag);
        if (local == "workbookView" && !active_tab && xml_element_is_spreadsheetml(ns, r.tag.name)) {
            std::optional<std::string> tab = xml_qualified_attr_value(r.tag, "activeTab");
            // Only the first workbookView counts. A missing or unreadable activeTab means 0, while
            // no workbookView at all leaves every entry inactive.
            active_tab = tab ? parse_unsigned_text(*tab).value_or(0) : 0;
        }
        const bool sheet = local == "sheet" && xml_element_is_spreadsheetml(ns, r.tag.name);
        std::optional<std::string> id = sheet ? xml_relationship_id(r.tag, ns) : std::nullopt;
        // An empty element has no End event, so its scope is closed here, once its r:id has been
        // resolved.
        if (ev == XmlEvent::Empty) xml_namespaces_leave(ns);
        if (!sheet) continue;
        // Remembers the index the active sheet will take in out, as skipped elements make the two
        // counts differ. With activeTab 1 and a first sheet lacking an r:id, the second element
        // matches while out is empty, so entry 0 becomes active.
        if (listed++ == active_tab.value_or(0)) active_entry = out.size();
        std::optional<std::string> name = xml_qualified_attr_value(r.tag, "name");
        if (!name || !id) continue;
        std::optional<std::string> state = xml_qualified_attr_value(r.tag, "state");
        out.push_back({std::move(*name), std::move(*id), state && *state != "visible", state && *state == "veryHidden"});
        if (active_entry == out.size() - 1 && active_tab) out.back().active = true;
    }
    return out;
}

std::vector<DefinedName> parse_workbook_defined_names(std::string_view text, const std::vector<WorkbookSheetEntry>& sheets) {
    std::vector<DefinedName> out;
    XmlReader r;
    xml_reader_init_buffer(r, text);
    std::optional<DefinedName> open;
    bool keep = false;
    std::string body;
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        if (ev == XmlEvent::Text) {
            if (!open) continue;
            // The text may arrive in several pieces. CDATA is taken literally, other text is
            // unescaped, and one piece that fails to unescape drops the whole name.
            if (r.cdata) body.append(r.text);
            else if (std::optional<std::string> piece = xml_unescape(r.text)) body += *piece;
            else keep = false;
            continue;
        }
        std::string_view local = xml_local_name(r.tag.name);
        if (local != "definedName") {
            if (ev == XmlEvent::End && local == "definedNames") break;
            continue;
        }
        if (ev == XmlEvent::Start) {
            open = DefinedName{};
            body.clear();
            std::optional<std::string> name = xml_qualified_attr_value(r.tag, "name");
            keep = name && !name->empty();
            if (keep) open->name = std::move(*name);
            if (std::optional<std::string> id = xml_qualified_attr_value(r.tag, "localSheetId")) {
                size_t n = 0;
                // At most nine digits, all checked, so std::stoul can neither throw nor overflow.
                bool digits = !id->empty() && id->size() < 10;
                for (char c : *id) digits = digits && c >= '0' && c <= '9';
                if (digits) n = std::stoul(*id);
                if (!digits || n >= sheets.size()) keep = false;
                else open->scope = sheets[n].name;
            }
            std::optional<std::string> hidden = xml_qualified_attr_value(r.tag, "hidden");
            open->hidden = hidden && (*hidden == "1" || *hidden == "true");
            continue;
        }
        if (ev == XmlEvent::End && open) {
            if (keep && !body.empty()) {
                std::string_view t = body;
                while (!t.empty() && t.front() == '=') t.remove_prefix(1);
                open->text = strip_function_prefixes(t);
                out.push_back(std::move(*open));
            }
            // Closing the name keeps text between elements out of the next body.
            open.reset();
        }
    }
    return out;
}

RelationshipMap parse_workbook_rels(std::string_view text) {
    RelationshipMap map;
    if (text.empty()) return map;
    XmlReader r;
    xml_reader_init_buffer(r, text);
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        if ((ev != XmlEvent::Start && ev != XmlEvent::Empty) || xml_local_name(r.tag.name) != "Relationship") continue;
        std::optional<std::string> id = xml_qualified_attr_value(r.tag, "Id");
        std::optional<std::string> target = xml_qualified_attr_value(r.tag, "Target");
        if (id && target) map.insert_or_assign(std::move(*id), std::move(*target));
    }
    return map;
}

// Appends to out, so a second call continues the first one's path. The segments are views into s,
// which must outlive them.
static void split_segments(std::string_view s, std::vector<std::string_view>& out, bool resolve) {
    size_t i = 0;
    // Runs once even for an empty s and ends because i becomes size + 1 after the last segment.
    while (i <= s.size()) {
        size_t j = s.find('/', i);
        if (j == std::string_view::npos) j = s.size();
        std::string_view seg = s.substr(i, j - i);
        if (seg.empty() || (resolve && seg == ".")) {
        } else if (resolve && seg == "..") {
            if (!out.empty()) out.pop_back();
        } else {
            out.push_back(seg);
        }
        i = j + 1;
    }
}

std::string resolve_part_path(std::string_view folder, std::string_view target) {
    // An absolute target loses one slash and is otherwise returned as written, with dots
    // unresolved.
    if (!target.empty() && target[0] == '/') return std::string(target.substr(1));
    std::vector<std::string_view> segs;
    // Dots in the folder are kept literally; only the target steps. Folder "xl/worksheets" with
    // "../drawings/drawing1.xml" pops "worksheets" and gives "xl/drawings/drawing1.xml".
    split_segments(folder, segs, false);
    split_segments(target, segs, true);
    std::string out;
    for (size_t i = 0; i < segs.size(); ++i) {
        if (i) out += '/';
        out.append(segs[i]);
    }
    return out;
}
