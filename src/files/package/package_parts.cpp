// package_parts.cpp: the package relationships and the parts they name.
#include "files/package/package_parts.h"

#include "files/package/ooxml_helpers.h"
#include "files/package/xml_reader.h"

// Locates the workbook and its main parts by following relationships, with conventional paths to
// fall back on. find_package_parts takes the workbook path from the root relationships, derives
// the folder and the workbook's own relationships part from it, fills in default names and then
// lets that second part replace them. Both parts go through parse_package_relationships. Targets
// stay in the map as written, so package_part_path resolves them later against the stored folder
// and needs a PackageParts already filled in.
std::vector<PackageRelationship> parse_package_relationships(std::string_view text) {
    std::vector<PackageRelationship> out;
    XmlReader r;
    xml_reader_init_buffer(r, text);
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        if ((ev != XmlEvent::Start && ev != XmlEvent::Empty) || xml_local_name(r.tag.name) != "Relationship") continue;
        std::optional<std::string> id = xml_qualified_attr_value(r.tag, "Id");
        std::optional<std::string> target = xml_qualified_attr_value(r.tag, "Target");
        std::optional<std::string> mode = xml_qualified_attr_value(r.tag, "TargetMode");
        // An absent TargetMode means internal; only the exact spelling "External" drops the entry.
        if (!id || !target || (mode && *mode == "External")) continue;
        // A missing Type is kept as an empty string: it matches no part type, but its id can still
        // be looked up.
        out.push_back({std::move(*id), xml_qualified_attr_value(r.tag, "Type").value_or(std::string()), std::move(*target)});
    }
    return out;
}

std::string_view part_folder(std::string_view part_path) {
    size_t slash = part_path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : part_path.substr(0, slash);
}

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
static std::string relationships_part_of(std::string_view part_path) {
    // A part at the root has no slash, so its whole name is used: "workbook.xml" gives
    // "_rels/workbook.xml.rels".
    size_t slash = part_path.rfind('/');
    std::string out(part_folder(part_path));
    if (!out.empty()) out += '/';
    out += "_rels/";
    out += part_path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    out += ".rels";
    return out;
}

// Transitional and strict types differ before their last '/' only.
static bool type_is(std::string_view type, std::string_view name) {
    // The slash before the name must be there, so ".../styles" matches "styles" but
    // ".../tableStyles" or a bare "styles" does not. The strict size test keeps the index of that
    // slash in range.
    return type.size() > name.size() && type.substr(type.size() - name.size()) == name &&
           type[type.size() - name.size() - 1] == '/';
}

std::string package_part_path(const PackageParts& parts, std::string_view target) {
    return resolve_part_path(parts.folder, target);
}

PackageParts find_package_parts(ZipReader& zip) {
    PackageParts p;
    p.workbook = "xl/workbook.xml";
    if (std::optional<std::string> root = read_zip_part_string(zip, "_rels/.rels"))
        for (const PackageRelationship& rel : parse_package_relationships(*root))
            if (type_is(rel.type, "officeDocument")) {
                p.workbook = resolve_part_path("", rel.target);
                break;
            }
    // The workbook path must be final by now, since the folder, the relationships part and the
    // default names all derive from it.
    p.folder = std::string(part_folder(p.workbook));
    p.workbook_rels = relationships_part_of(p.workbook);
    // Carries its own slash only when there is a folder, so a workbook at the root gets
    // "styles.xml" and not "/styles.xml".
    const std::string in_folder = p.folder.empty() ? std::string() : p.folder + "/";
    p.styles = in_folder + "styles.xml";
    p.shared_strings = in_folder + "sharedStrings.xml";
    p.theme = in_folder + "theme/theme1.xml";
    // The first relationship of each type names the part; later equal ids replace earlier ones.
    struct Named { const char* type; std::string* path; bool done; };
    Named named[] = {{"styles", &p.styles, false}, {"sharedStrings", &p.shared_strings, false}, {"theme", &p.theme, false}};
    if (std::optional<std::string> text = read_zip_part_string(zip, p.workbook_rels))
        for (PackageRelationship& rel : parse_package_relationships(*text)) {
            for (Named& n : named)
                if (!n.done && type_is(rel.type, n.type)) {
                    *n.path = resolve_part_path(p.folder, rel.target);
                    n.done = true;
                }
            // The type is moved only after the loop above has compared it, and the id is copied
            // here because the next line moves it.
            p.rel_types.insert_or_assign(rel.id, std::move(rel.type));
            p.rels.insert_or_assign(std::move(rel.id), std::move(rel.target));
        }
    return p;
}
