// shared_strings.cpp: rich shared strings, one shared run list per rich string.
#include "files/xlsx/read/shared_strings.h"

#include <cmath>

#include "files/package/ooxml_helpers.h"
#include "files/xlsx/read/styles_reader.h"
#include "formula/parse/tokens.h"
#include "platform/utf8.h"

void parse_run_property(std::string_view local, const XmlStartTag& tag, RichTextRun& run, const ThemeColours& theme) {
    if (local == "b") {
        run.bold = read_bool_val_attribute(tag);
    } else if (local == "i") {
        run.italic = read_bool_val_attribute(tag);
    } else if (local == "strike") {
        run.strike = read_bool_val_attribute(tag);
    } else if (local == "u") {
        auto v = xml_attr_value(tag, "val");
        run.underline = !v || !(*v == "0" || *v == "false" || *v == "none");
    } else if (local == "sz") {
        auto v = xml_attr_value(tag, "val");
        std::optional<float> pt;
        if (v && trim_unicode_space(*v).size() == v->size()) pt = parse_float_text(*v);
        // A size that is not a finite number cannot be drawn.
        if (pt && std::isfinite(*pt)) run.font_size = *pt * 1.3333334f;
        else run.font_size.reset();
    } else if (local == "rFont") {
        auto v = xml_attr_value(tag, "val");
        if (v) run.font_id = font_id_from_name(*v).value_or(1);
        else run.font_id.reset();
    } else if (local == "color") {
        run.colour = parse_xml_colour(tag, theme);
    }
}

// Grammar (what is read; everything else is skipped):
//   sst   := ... ( si | <si/> )* ...
//   si    := '<si>' ( r | any )* '</si>'          one item, numbered in order
//   r     := '<r>' ( rPr | t | any )* '</r>'       a run
//   rPr   := '<rPr>' property* '</rPr>'            b, i, strike, u, sz, rFont, color
// An element nested inside an item (another si included) belongs to that item, as the
// values reader counts it, so the numbering of the two readers stays the same.
RichStrings parse_shared_strings(std::string_view text, const ThemeColours& theme) {
    RichStrings out;
    if (text.find("<rPr>") == std::string_view::npos) return out;
    XmlReader r;
    xml_reader_init_buffer(r, text);
    std::vector<RichTextRun> runs;
    int depth = 0;  // elements open inside the current item, the item itself included
    bool in_run = false, in_text = false, in_props = false, has_props = false;
    uint64_t index = 0;
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        if (ev == XmlEvent::Text) {
            if (!in_text || runs.empty()) continue;
            if (r.cdata) {
                // Section content is literal, as the values road reads it.
                runs.back().text += utf8_lossy(r.text);
            } else {
                std::string t = utf8_lossy(r.text);
                runs.back().text += xml_unescape(t).value_or(t);
            }
            continue;
        }
        std::string_view local = xml_local_name(r.tag.name);
        if (ev == XmlEvent::Start) {
            if (depth == 0) {
                if (local != "si") continue;
                runs.clear();
                depth = 1;
                in_run = in_text = in_props = has_props = false;
                continue;
            }
            ++depth;
            if (in_props) {
                if (!runs.empty()) parse_run_property(local, r.tag, runs.back(), theme);
            } else if (local == "r") {
                runs.emplace_back();
                in_run = true;
            } else if (local == "t" && in_run) {
                in_text = true;
            } else if (local == "rPr" && in_run) {
                in_props = true;
                has_props = true;
            }
        } else if (ev == XmlEvent::Empty) {
            // An empty string still takes its place in the numbering.
            if (depth == 0) {
                if (local == "si") ++index;
            } else if (in_props && !runs.empty()) {
                parse_run_property(local, r.tag, runs.back(), theme);
            }
        } else {  // End
            if (depth == 0) continue;
            if (--depth == 0) {
                if (has_props && !runs.empty())
                    out[index] = std::make_shared<const std::vector<RichTextRun>>(std::move(runs));
                runs.clear();
                ++index;
                in_run = in_text = in_props = false;
            } else if (local == "rPr") {
                in_props = false;
            } else if (local == "t") {
                in_text = false;
            } else if (local == "r") {
                in_run = false;
            }
        }
    }
    return out;
}
