// package_parts.h: where a package keeps its workbook and the parts the workbook
// names, found through the package relationships rather than assumed.
//
// The root relationships part (_rels/.rels) names the workbook through its
// officeDocument relationship; the workbook's own relationships part names its
// sheets, styles, shared strings and theme, with targets relative to the workbook's
// folder or absolute. Any folder is accepted, and lookups in the archive ignore
// letter case (zip_find), as package part names do.
//
// Index:
//   PackageRelationship, parse_package_relationships
//   part_folder
//   PackageParts, find_package_parts
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "files/package/zip_archive.h"
#include "files/xlsx/read/xlsx_sheet_list.h"

struct PackageRelationship {
    std::string id, type, target;  // unescaped; external targets are left out
};
// Every internal Relationship of a relationships part, in document order; an XML
// error keeps the ones before it.
std::vector<PackageRelationship> parse_package_relationships(std::string_view rels_xml);

// "xl/workbook.xml" -> "xl"; "" for a part at the root.
std::string_view part_folder(std::string_view part_path);

struct PackageParts {
    std::string workbook;         // "xl/workbook.xml" when the package does not say
    std::string workbook_rels;    // the workbook's relationships part
    std::string folder;           // the workbook's folder, against which its targets resolve
    std::string styles, shared_strings, theme;  // resolved; the usual name in the folder when unnamed
    RelationshipMap rels;         // the workbook's relationships: id -> target as written
    RelationshipMap rel_types;    // id -> relationship type
};

// Reads _rels/.rels and the workbook's relationships part; never fails (a package
// without them is read at the usual places), so the caller checks the workbook part.
PackageParts find_package_parts(ZipReader& zip);

// The sheet part a workbook relationship target names ("worksheets/sheet1.xml" ->
// "xl/worksheets/sheet1.xml", "/elsewhere/s.xml" -> "elsewhere/s.xml").
std::string package_part_path(const PackageParts& parts, std::string_view target);
