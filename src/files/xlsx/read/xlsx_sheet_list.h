// xlsx_sheet_list.h: the sheet list, relationship parts and part paths of a package.
//
// Index:
//   WorkbookSheetEntry, parse_workbook_sheets
//   parse_workbook_defined_names
//   parse_workbook_rels
//   resolve_part_path
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/defined_name.h"

struct WorkbookSheetEntry {
    std::string name;
    std::string relationship_id;
    bool hidden = false;
    bool very_hidden = false;
    bool active = false;  // the sheet workbookView's activeTab names
};

// One entry per sheet element that has both a name and an r:id, in document order;
// an XML error keeps the entries before it. activeTab counts every sheet element.
std::vector<WorkbookSheetEntry> parse_workbook_sheets(std::string_view workbook_xml);

// The definedName elements, in document order: name, scope (the sheet whose position
// localSheetId gives; a name whose position has no sheet is left out), text without
// '=' and function prefixes, hidden flag. Names without a name or text are left out.
std::vector<DefinedName> parse_workbook_defined_names(std::string_view workbook_xml,
                                                      const std::vector<WorkbookSheetEntry>& sheets);

using RelationshipMap = std::map<std::string, std::string, std::less<>>;
// Id -> Target of every Relationship; a later equal Id replaces an earlier one.
RelationshipMap parse_workbook_rels(std::string_view rels_xml);

// A target relative to a folder: "." and empty segments skipped, ".." steps up
// (never above the root), a leading "/" makes it absolute.
std::string resolve_part_path(std::string_view folder, std::string_view target);
