// drawing_anchors.cpp: drawing relationships, chart anchors and the chart road.
//
// Index:
//   find_drawing_relationship_target
//   parse_drawing_anchors
//   load_sheet_charts
#include "files/xlsx/read/drawing_anchors.h"

#include <unordered_set>

#include "files/charts/chart_xml_import.h"
#include "files/charts/chart_xml_readers.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/xml_reader.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "model/unsigned_text.h"
#include "platform/utf8.h"

// ---- find_drawing_relationship_target ----------------------------------------------------------

std::optional<std::string> find_drawing_relationship_target(std::string_view rels_xml) {
    XmlReader r;
    xml_reader_init_buffer(r, rels_xml);
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) return std::nullopt;
        // A Relationship is normally an empty element, but one written with a separate end tag is
        // accepted too.
        if ((ev != XmlEvent::Start && ev != XmlEvent::Empty) || xml_local_name(r.tag.name) != "Relationship") continue;
        std::optional<std::string> type, target;
        XmlAttrCursor c{r.tag.attrs};
        while (auto a = next_xml_attribute(c)) {
            if (a->key == "Type") type = attr_text(a->value);
            else if (a->key == "Target") target = attr_text(a->value);
        }
        // The length test must come first: for a shorter Type, size() - 8 would wrap and compare
        // would throw. The first match ends the search.
        if (type && type->size() >= 8 && type->compare(type->size() - 8, 8, "/drawing") == 0) return target;
    }
}

// ---- parse_drawing_anchors ----------------------------------------------------------------------

namespace {

// An anchor moves from Outside to InAnchor at its start tag and to FromRead when its "from"
// closes. Only FromRead lets the end tag yield a result.
enum class AnchorState : uint8_t { Outside, InAnchor, FromRead };
// Names the marker element whose text is being gathered. While it is None, text events are
// dropped.
enum class MarkerField : uint8_t { None, Col, ColOff, Row, RowOff };

bool is_anchor_element(std::string_view local) {
    return local == "oneCellAnchor" || local == "twoCellAnchor" || local == "absoluteAnchor";
}

MarkerField marker_field(std::string_view local) {
    if (local == "col") return MarkerField::Col;
    if (local == "colOff") return MarkerField::ColOff;
    if (local == "row") return MarkerField::Row;
    if (local == "rowOff") return MarkerField::RowOff;
    return MarkerField::None;
}

// The sign is taken off first and the digits are read as a magnitude, so "-5" gives 5 and then -5.
// The limit is one higher for negatives because INT64_MIN has the magnitude 2^63.
int64_t parse_marker_offset(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    // One sign has already been removed, so a plus still in front, as in "-+5", makes the text
    // malformed and it counts as 0.
    if (!text.empty() && text[0] == '+') return 0;
    std::optional<uint64_t> m = parse_unsigned_decimal(text, negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX));
    if (!m) return 0;
    // 2^63 does not fit in int64_t, so that magnitude is mapped straight to INT64_MIN instead of
    // being cast and negated.
    if (negative) return *m == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -(int64_t)*m;
    return (int64_t)*m;
}

void store_marker_field(ChartAnchorMarker& m, MarkerField field, std::string_view text) {
    text = trim_xml_space(text);
    switch (field) {
    case MarkerField::Col: m.col = parse_unsigned_decimal(text, UINT32_MAX).value_or(0); break;
    case MarkerField::Row: m.row = parse_unsigned_decimal(text, UINT32_MAX).value_or(0); break;
    case MarkerField::ColOff: m.col_offset = parse_marker_offset(text); break;
    case MarkerField::RowOff: m.row_offset = parse_marker_offset(text); break;
    case MarkerField::None: break;
    }
}

// Accepts whatever prefix the file binds to the relationships namespace, "r:id" being the usual
// one. A bare "id" has no colon and does not match.
bool is_chart_id_key(std::string_view key) {
    return key.size() >= 3 && key.compare(key.size() - 3, 3, ":id") == 0;
}

}  // namespace

// A single pass in which values climb one level at each end tag: text gathers in buffer, a closing
// field stores it in working, a closing "from" or "to" copies working to current, and a closing
// anchor pushes current. An anchor cut off by a reader error is therefore never pushed.
std::vector<DrawingAnchor> parse_drawing_anchors(std::string_view drawing_xml) {
    std::vector<DrawingAnchor> out;
    XmlReader r;
    xml_reader_init_buffer(r, drawing_xml);

    AnchorState state = AnchorState::Outside;
    size_t depth = 0, anchor_depth = 0;  // open elements; the anchor's own depth
    ChartAnchor current;
    std::optional<std::string> chart_id;
    enum class OpenMarker : uint8_t { None, From, To } marker = OpenMarker::None;
    ChartAnchorMarker working;
    MarkerField field = MarkerField::None;
    std::string buffer;

    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        if (ev == XmlEvent::Text) {
            // Text is appended, not assigned, so a value delivered in several text events is kept
            // whole. CDATA content is left out.
            if (field != MarkerField::None && !r.cdata) buffer += utf8_lossy(r.text);
            continue;
        }
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::Start || ev == XmlEvent::Empty) {
            // Taken before the increment, so start and empty elements at the same level get the
            // same number. Only a start tag raises depth, as only it is matched by an end event.
            const size_t at = depth;  // depth of this element's parent level
            if (ev == XmlEvent::Start) ++depth;
            if (is_anchor_element(local)) {
                state = AnchorState::InAnchor;
                anchor_depth = at;
                current = ChartAnchor{};
                chart_id.reset();
            } else if (local == "from" || local == "to") {
                marker = local == "from" ? OpenMarker::From : OpenMarker::To;
                working = ChartAnchorMarker{};
            } else if (MarkerField f = marker_field(local); f != MarkerField::None) {
                if (marker != OpenMarker::None) {
                    // Set only inside an open "from" or "to", so an element of the same name
                    // elsewhere in the drawing gathers no text.
                    field = f;
                    buffer.clear();
                }
            } else if (local == "ext") {
                // Only a direct child of the anchor counts. With the anchor at depth 1 its own ext
                // is at 2, while the ext in a graphicFrame's xfrm is at 4 and is passed over.
                if (state != AnchorState::Outside && at == anchor_depth + 1) {
                    std::optional<std::string_view> cx = find_raw_attr(r.tag, "cx"), cy = find_raw_attr(r.tag, "cy");
                    // The extent is set even when an attribute is missing or unreadable; that side
                    // is then 0.
                    current.extent = std::make_pair(cx ? parse_emu(*cx).value_or(0) : 0, cy ? parse_emu(*cy).value_or(0) : 0);
                }
            } else if (local == "chart" && state != AnchorState::Outside) {
                XmlAttrCursor c{r.tag.attrs};
                while (auto a = next_xml_attribute(c))
                    if (is_chart_id_key(a->key)) chart_id = attr_text(a->value);
            }
            continue;
        }
        // End
        if (depth) --depth;
        if (MarkerField f = marker_field(local); f != MarkerField::None) {
            if (marker != OpenMarker::None && field != MarkerField::None) {
                store_marker_field(working, field, buffer);
                buffer.clear();
                field = MarkerField::None;
            }
        } else if (local == "from") {
            if (state != AnchorState::Outside) {
                current.from = working;
                state = AnchorState::FromRead;
            }
            marker = OpenMarker::None;
        } else if (local == "to") {
            // Leaves state alone: a "to" without a "from" is not enough to yield an anchor.
            if (state != AnchorState::Outside) current.to = working;
            marker = OpenMarker::None;
        } else if (is_anchor_element(local)) {
            if (state == AnchorState::FromRead && chart_id) out.push_back(DrawingAnchor{current, std::move(*chart_id)});
            // Needed even after the move above, since a moved-from optional still holds a value
            // and would pass for a chart id.
            chart_id.reset();
            state = AnchorState::Outside;
        }
    }
    return out;
}

// ---- load_sheet_charts --------------------------------------------------------------------------

static std::pair<std::string_view, std::string_view> split_part_path(std::string_view path) {
    // Both results are views into path, so the caller's string must outlive them.
    // "xl/drawings/drawing1.xml" gives "xl/drawings" and "drawing1.xml"; without a slash the
    // folder is empty.
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string part_relationships_path(std::string_view part_path) {
    auto [folder, file] = split_part_path(part_path);
    std::string out(folder);
    out += "/_rels/";
    out += file;
    out += ".rels";
    return out;
}

std::vector<ImportedChart> load_sheet_charts(ZipReader& zip, std::string_view sheet_part_path) {
    std::vector<ImportedChart> charts;
    std::optional<std::string> sheet_rels = read_zip_part_string(zip, part_relationships_path(sheet_part_path));
    if (!sheet_rels) return charts;
    std::optional<std::string> target = find_drawing_relationship_target(*sheet_rels);
    if (!target) return charts;
    // Targets are relative to the folder of the part that owns the relationships:
    // "../drawings/drawing1.xml" seen from "xl/worksheets" is "xl/drawings/drawing1.xml".
    const std::string drawing_path = resolve_part_path(split_part_path(sheet_part_path).first, *target);
    std::optional<std::string> drawing = read_zip_part_string(zip, drawing_path);
    if (!drawing) return charts;
    std::vector<DrawingAnchor> anchors = parse_drawing_anchors(*drawing);
    // The drawing's text is no longer needed once the anchors are parsed, so it is released before
    // the chart parts are loaded.
    drawing.reset();
    if (anchors.empty()) return charts;
    const RelationshipMap rels =
        parse_workbook_rels(read_zip_part_string(zip, part_relationships_path(drawing_path)).value_or(std::string()));
    const std::string_view drawing_folder = split_part_path(drawing_path).first;
    // Each chart part is imported once: a drawing whose anchors all name one large
    // part would otherwise multiply its points by the number of anchors.
    std::unordered_set<std::string> used_parts;
    for (DrawingAnchor& a : anchors) {
        auto it = rels.find(a.chart_rel_id);
        if (it == rels.end()) continue;
        std::string chart_path = resolve_part_path(drawing_folder, it->second);
        // The resolved path is compared, not the id, so two ids leading to one part count as the
        // same. It is recorded before reading, so a part that fails is not tried again for a later
        // anchor.
        if (!used_parts.insert(chart_path).second) continue;
        std::optional<std::string> part = read_zip_part_string(zip, chart_path);
        if (!part) continue;
        std::optional<ImportedChart> chart = import_chart_part(*part);
        if (!chart) continue;
        // The position comes from the drawing, so it is joined to the chart only here, after the
        // import has succeeded.
        chart->chart.anchor = std::move(a.anchor);
        charts.push_back(std::move(*chart));
    }
    return charts;
}
