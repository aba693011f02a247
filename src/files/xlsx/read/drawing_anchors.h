// drawing_anchors.h: which drawing a worksheet uses, where its charts sit, and
// the path from a worksheet part to its imported charts.
//
// Index:
//   find_drawing_relationship_target   the worksheet's drawing relationship
//   DrawingAnchor, parse_drawing_anchors
//   part_relationships_path
//   load_sheet_charts                  worksheet -> drawing -> chart parts
//
// The readers are pure functions of one part's text, safe on the loader's layout
// threads. Elements are matched by local name, attribute keys as written; a reader
// error ends the reading and what was completed is returned. Relationship maps come
// from parse_workbook_rels (files/xlsx/read/xlsx_sheet_list.h).
//
// Anchor grammar as read (local names; other elements pass through):
//   anchor := (oneCellAnchor | twoCellAnchor | absoluteAnchor)
//             [from] [to] [ext cx cy] ... chart @*:id ...
//   from, to := col colOff row rowOff                  texts, trimmed
// An anchor yields a DrawingAnchor only when its "from" was read and it holds a
// chart reference; an absoluteAnchor has no "from" and so never yields one.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/chart.h"
#include "files/charts/chart_xml_import.h"
#include "files/package/zip_archive.h"

// The Target of the first Relationship whose Type ends in "/drawing" (not
// ".../vmlDrawing"); none when that element has no Target.
std::optional<std::string> find_drawing_relationship_target(std::string_view rels_xml);

struct DrawingAnchor {
    ChartAnchor anchor;
    std::string chart_rel_id;
};
// Markers: col and row as u32 (else 0), colOff and rowOff as i64 (else 0). The
// extent is the anchor's own "ext", not the one of the graphic frame's transform;
// the last chart id of an anchor wins.
std::vector<DrawingAnchor> parse_drawing_anchors(std::string_view drawing_xml);

// "xl/worksheets/sheet1.xml" -> "xl/worksheets/_rels/sheet1.xml.rels".
std::string part_relationships_path(std::string_view part_path);

// The charts of one worksheet part, in anchor order, each with its anchor set, its
// rectangle left for the layout step and the formulas of uncached parts beside it. Whatever is missing or unreadable on the
// way skips only what depends on it; nothing is reported. A chart part that several
// anchors of the sheet name is imported for the first of them only.
std::vector<ImportedChart> load_sheet_charts(ZipReader& zip, std::string_view sheet_part_path);
