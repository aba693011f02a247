// html_table.h: the first table of another program's clipboard HTML as rows of cells,
// with the few inline style properties that map onto a CellStyle.
//
// Index:
//   ClipboardCell, ClipboardTable
//   parse_html_table
//   parse_css_colour
//
// A forgiving scanner, not an HTML parser. Grammar (tag and attribute names in any case):
//   table   := ... "<table" { row } ( "</table>" | end )
//   row     := "<tr" ... { cell } ( "</tr>" | table end )
//   cell    := ( "<td" | "<th" ) tag-text ">" content ( "</td" | "</th" | row end )
//   content := text with markup runs "<...>" dropped; &nbsp; &#160; &lt; &gt; &quot; &#39;
//              and last &amp; decoded; trimmed
//   style   := "style=" ( quoted | unquoted ) ; split at ";" into "property: value"
//   span    := "colspan=" | "rowspan=" ( quoted | unquoted ) digits; 1 when absent or 0
// A cell of n columns or rows covers them: the places it covers hold empty cells and the
// cells after it move past them. Classes, style sheets and any later table are not read.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/format/cell_style.h"
#include "model/rgba.h"

struct ClipboardCell {
    std::string text;
    std::optional<std::string> formula;  // filled from "XML Spreadsheet" data
    CellStyle style;                     // bold, italic, colours and alignment only
};

// Rows in document order; no row is empty, and a table has at least one row.
using ClipboardTable = std::vector<std::vector<ClipboardCell>>;

// None when the text holds no "<table" or its table has no row with a cell.
std::optional<ClipboardTable> parse_html_table(std::string_view html);

// "#rgb", "#rrggbb" (either case) or one of red, blue, black, white, green, yellow;
// always opaque. Callers pass lowered text.
std::optional<Rgba> parse_css_colour(std::string_view text);
