// xml_reader.h: pull tokenizer for Office Open XML parts.
//
// Usage:
//   XmlReader r;
//   xml_reader_init_buffer(r, text);            // whole part in memory, or
//   xml_reader_init_stream(r, read_fn, ctx);    // pulled through a refilled buffer
//   for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof && ev != XmlEvent::Error;) {
//       switch (ev) {
//       case XmlEvent::Start: case XmlEvent::Empty:     // r.tag.name, r.tag.attrs
//           for (XmlAttrCursor a{r.tag.attrs}; auto at = next_xml_attribute(a);) use(at->key, at->value);
//           break;
//       case XmlEvent::End:  ...                          // r.tag.name
//       case XmlEvent::Text: ...                          // r.text (raw; r.cdata for CDATA)
//       }
//   }
//   // on Error, r.error says why; everything delivered before stays valid input.
//
// Names, keys and values are raw bytes exactly as written (prefixes kept, entities
// not decoded, no UTF-8 check). Views stay valid until the next xml_next call.
// Comments, processing instructions and DOCTYPE are skipped; no DTD or entity
// processing of any kind happens. End tags must match their start tags.
//
// Index:
//   XmlEvent, XmlStartTag, XmlAttribute, XmlAttrCursor
//   XmlReader, xml_reader_init_buffer, xml_reader_init_stream, xml_next
//   XmlNameFilter, xml_next_named             only the tags a reader asks for
//   xml_take_simple_element, xml_take_end_tag   shortcuts for the hottest shapes
//   xml_take_plain_start_tag, next_plain_attribute
//   xml_next_raw_attribute, next_xml_attribute, xml_local_name
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct StageClock;

enum class XmlEvent : uint8_t { Start, Empty, End, Text, Eof, Error };

// A start or empty-element tag (for End, only the name is set).
struct XmlStartTag {
    std::string_view name;   // raw, prefix included
    std::string_view attrs;  // the raw attribute region after the name
};

struct XmlAttribute {
    std::string_view key;    // raw, prefix included
    std::string_view value;  // raw, between the quotes
};

// Walks the attribute region of one tag without building anything.
struct XmlAttrCursor {
    std::string_view rest;
};

// Source of a streamed part: fills dst with up to cap bytes; returns the count,
// 0 at the end, or -1 on failure (with *error set when the source knows why).
using XmlReadFn = int64_t (*)(void* ctx, char* dst, size_t cap, std::string* error);

struct XmlReader {
    // current event
    XmlStartTag tag;
    std::string_view text;
    bool cdata = false;
    std::string error;
    // input
    const char* buf = nullptr;
    size_t len = 0, pos = 0;
    bool source_done = true;
    bool failed = false;       // an error was reported; every later call repeats it
    bool read_failed = false;  // the source failed after what is buffered
    XmlReadFn read_fn = nullptr;
    void* read_ctx = nullptr;
    std::vector<char> storage;  // stream mode buffer
    // open elements, for end-tag checks
    std::vector<uint64_t> open_keys;
    // Set when the reader was made while a load's stages were being timed (load_stages.h).
    const StageClock* stage_clock = nullptr;
    uint32_t stage_events = 0;
};

void xml_reader_init_buffer(XmlReader& r, std::string_view text);
void xml_reader_init_stream(XmlReader& r, XmlReadFn fn, void* ctx, size_t buffer_size = 64 * 1024);
XmlEvent xml_next(XmlReader& r);

// Local names (after any prefix) of the tags xml_next_named delivers; the names are
// borrowed and must outlive the filter.
struct XmlNameFilter {
    static constexpr uint8_t MAX_NAMES = 16;
    std::string_view starts[MAX_NAMES];  // start and empty-element tags
    std::string_view ends[MAX_NAMES];    // end tags
    uint8_t start_count = 0, end_count = 0;
    uint64_t start_sizes = 0, end_sizes = 0;  // bit n: a listed name is n bytes long (63: longer)
};
void xml_filter_start(XmlNameFilter& f, std::string_view local);
void xml_filter_end(XmlNameFilter& f, std::string_view local);

// What xml_next would give next, less every Text event and every tag the filter does
// not list: those are consumed exactly as xml_next consumes them (end tags checked,
// errors and the end of input delivered) but more cheaply, for a reader that wants few
// of a part's tags.
XmlEvent xml_next_named(XmlReader& r, const XmlNameFilter& f);

// When the buffered input at the reader's position is exactly <name>text</name> (text
// free of markup, possibly empty), consumes it and gives the text: what xml_next would
// deliver as Start, Text (none when empty) and End. Otherwise consumes nothing and
// returns false; xml_next then reads the same input the long way, errors included.
// `name` is not empty.
bool xml_take_simple_element_here(XmlReader& r, std::string_view name, std::string_view& text);
inline bool xml_take_simple_element(XmlReader& r, std::string_view name, std::string_view& text) {
    // Refused inline when the next two bytes already differ: the common miss.
    if (r.len - r.pos < 2 || r.buf[r.pos] != '<' || r.buf[r.pos + 1] != name[0]) return false;
    return xml_take_simple_element_here(r, name, text);
}
// Likewise for the end tag </name> of the innermost open element.
bool xml_take_end_tag_here(XmlReader& r, std::string_view name);
inline bool xml_take_end_tag(XmlReader& r, std::string_view name) {
    if (r.len - r.pos < 3 || r.buf[r.pos] != '<' || r.buf[r.pos + 1] != '/' || r.buf[r.pos + 2] != name[0]) return false;
    return xml_take_end_tag_here(r, name);
}

// When the buffered input at the reader's position is a start or empty-element tag named
// exactly `name` whose attributes are all written ` key="value"` (one or more spaces before
// each, a key without white space, quotes, '=', '<', '>' or '/'), then '>' or "/>": consumes
// it as xml_next would and gives the event it would give, r.tag set alike. Otherwise
// consumes nothing and returns false. Walk the attributes of a tag it took with
// next_plain_attribute.
bool xml_take_plain_start_tag(XmlReader& r, std::string_view name, XmlEvent& ev);
// The next attribute of a tag xml_take_plain_start_tag took: what next_xml_attribute gives.
inline bool next_plain_attribute(XmlAttrCursor& c, XmlAttribute& out) {
    const char* p = c.rest.data();
    const char* e = p + c.rest.size();
    while (p < e && *p == ' ') ++p;
    if (p == e) return false;
    const char* ks = p;
    while (*p != '=') ++p;
    out.key = std::string_view(ks, size_t(p - ks));
    const char* vs = p + 2;  // past ="
    const char* ve = vs;
    while (*ve != '"') ++ve;
    out.value = std::string_view(vs, size_t(ve - vs));
    c.rest = std::string_view(ve + 1, size_t(e - ve - 1));
    return true;
}

// 1 with the next attribute, 2 when the next one is malformed (skipped over), 0 at the end.
int xml_next_raw_attribute(XmlAttrCursor& c, XmlAttribute& out);
// The next well-formed attribute; malformed ones are stepped over.
inline std::optional<XmlAttribute> next_xml_attribute(XmlAttrCursor& c) {
    XmlAttribute a;
    for (;;) {
        int k = xml_next_raw_attribute(c, a);
        if (k == 1) return a;
        if (k == 0) return std::nullopt;
    }
}

// The part of a name after its first ':' (the whole name without one).
inline std::string_view xml_local_name(std::string_view name) {
    // Names are short: a loop costs less than the call a search would make.
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == ':') return name.substr(i + 1);
    return name;
}
