// Tokenizer checks: against libxml2's reader on parts written by other programs,
// then crafted inputs (DOCTYPE and entity bombs, truncation, bad bytes, streaming).
#include <gtest/gtest.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/package/ooxml_helpers.h"
#include "files/package/xml_reader.h"
#include "files/package/zip_archive.h"
#include "support/test_support.h"

namespace {

// libxml2 lists namespace declarations first, so attributes are compared sorted.
std::string sorted_attrs(std::vector<std::string> attrs) {
    // The list is taken by value, so sorting leaves the caller's copy alone. A space goes before
    // each entry: y=2 and x=1 become " x=1 y=2", and no attributes give an empty string that can
    // be added straight after the element name.
    std::sort(attrs.begin(), attrs.end());
    std::string s;
    for (const auto& a : attrs) s += " " + a;
    return s;
}

// Events as one line each; texts decoded, whitespace-only texts dropped.
std::vector<std::string> our_events(std::string_view xml, std::string* error = nullptr) {
    std::vector<std::string> out;
    XmlReader r;
    xml_reader_init_buffer(r, xml);
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof) break;
        if (ev == XmlEvent::Error) {
            // The events collected so far are kept and the marker goes last, so a test can check
            // both what was read before the error and that it occurred.
            if (error) *error = r.error;
            out.push_back("!error");
            break;
        }
        // A self-closed element is written as a start and an end line, which is also how the
        // libxml2 side writes it. The two lists would not line up otherwise.
        if (ev == XmlEvent::Start || ev == XmlEvent::Empty) {
            std::vector<std::string> attrs;
            XmlAttrCursor c{r.tag.attrs};
            while (auto a = next_xml_attribute(c))
                attrs.push_back(std::string(a->key) + "=" + xml_unescape(a->value).value_or("?"));
            out.push_back("<" + std::string(r.tag.name) + sorted_attrs(attrs));
            if (ev == XmlEvent::Empty) out.push_back("</" + std::string(r.tag.name));
        } else if (ev == XmlEvent::End) {
            out.push_back("</" + std::string(r.tag.name));
        } else if (ev == XmlEvent::Text) {
            // In CDATA an ampersand stands for itself, so that text is taken as it is; decoding it
            // would turn &amp; into a bare ampersand. Ordinary text with malformed UTF-8 becomes a
            // question mark.
            std::string t = r.cdata ? std::string(r.text) : xml_unescape(r.text).value_or("?");
            if (t.find_first_not_of(" \t\r\n") == std::string::npos) continue;
            // Text split by a comment is joined too, since a comment adds no line: 1, an empty
            // comment and 2 give the single line #12.
            if (!out.empty() && out.back().rfind("#", 0) == 0) out.back() += t;  // CDATA beside text
            else out.push_back("#" + t);
        }
    }
    return out;
}

std::vector<std::string> libxml2_events(const std::string& xml) {
    std::vector<std::string> out;
    // No option for replacing entities is passed, and XML_PARSE_NONET keeps the parser from using
    // the network.
    xmlTextReaderPtr r = xmlReaderForMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!r) return {"!open"};
    auto str = [](const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); };
    int k;
    // The call returns 1 while there is a node, 0 at the end and a negative value on an error, so
    // the value left in k tells afterwards how the loop ended.
    while ((k = xmlTextReaderRead(r)) == 1) {
        int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            // Emptiness and name have to be read before the move to the attributes. After that
            // move the reader stands on an attribute, and both calls would answer for it instead
            // of the element.
            bool empty = xmlTextReaderIsEmptyElement(r);
            std::string name = str(xmlTextReaderConstName(r));
            std::vector<std::string> attrs;
            while (xmlTextReaderMoveToNextAttribute(r) == 1)
                attrs.push_back(str(xmlTextReaderConstName(r)) + "=" + str(xmlTextReaderConstValue(r)));
            out.push_back("<" + name + sorted_attrs(attrs));
            if (empty) out.push_back("</" + name);
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            out.push_back("</" + str(xmlTextReaderConstName(r)));
        } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
            std::string t = str(xmlTextReaderConstValue(r));
            if (!out.empty() && out.back().rfind("#", 0) == 0) out.back() += t;
            else out.push_back("#" + t);
        }
    }
    if (k < 0) out.push_back("!error");
    xmlFreeTextReader(r);
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    // One entry per line lets a failed comparison show the differing events as a text difference.
    std::string s;
    for (const auto& e : v) s += e + "\n";
    return s;
}

}  // namespace

TEST(XmlReader, AgreesWithLibxml2OnPartsWrittenByOtherPrograms) {
    const std::string files[] = {
        std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/lo_styled.xlsx",
        std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/styled.xlsx",
        (corpus_dir() / "templates_invoice.xlsx").string(),
        (corpus_dir() / "libreoffice_888_example.xlsx").string(),
    };
    int parts = 0;
    for (const std::string& f : files) {
        std::string err;
        auto z = zip_open_file(f, &err);
        if (!z) FAIL() << f << ": " << err;
        for (uint64_t i = 0; i < zip_entry_count(*z); ++i) {
            std::string name = zip_entry_name(*z, i);
            if (name.size() < 4 || (name.substr(name.size() - 4) != ".xml" && name.substr(name.size() - 5) != ".rels"))
                continue;
            std::string text;
            // A part that cannot be unpacked stops the test, because comparing an empty text on
            // both sides would hide the problem.
            ASSERT_TRUE(zip_read_whole(*z, int64_t(i), text, &err)) << name << ": " << err;
            EXPECT_EQ(joined(our_events(text)), joined(libxml2_events(text))) << f << " " << name;
            ++parts;
        }
    }
    // Guards against passing without work: if the fixtures held hardly any XML parts, the loop
    // would have compared next to nothing.
    EXPECT_GE(parts, 20);
}

TEST(XmlReader, CraftedDocuments) {
    // The expected text is the joined output of our_events: "<" opens an element, "</" closes it,
    // "#" starts a text, and "!error" ends a failed run. Near misses matter here: sheetData and
    // sheetDatb have the same length and share their first eight letters, yet must not match. A
    // second root element is accepted, and an empty document gives no events at all.
    struct Case {
        const char* xml;
        const char* events;
    } cases[] = {
        {"<a x=\"1\" y='2'><b/>t</a>", "<a x=1 y=2\n<b\n</b\n#t\n</a\n"},
        {"<a v='say \"hi\" > there'/>", "<a v=say \"hi\" > there\n</a\n"},
        // Quotes of the other kind and '>' inside values, across 16-byte blocks.
        {"<a k=\"0123456789abcdef'>x\" j='\"y>\"'   >t</a>", "<a j=\"y>\" k=0123456789abcdef'>x\n#t\n</a\n"},
        {"<abcdefghijklmnop q='>>>>>>>>>>>>>>>>>>>>'/>", "<abcdefghijklmnop q=>>>>>>>>>>>>>>>>>>>>\n</abcdefghijklmnop\n"},
        {"<?xml version=\"1.0\"?><!-- c <a> --><a><?pi x?>1<!---->2</a>", "<a\n#12\n</a\n"},
        {"<a><![CDATA[<&amp;>]]></a>", "<a\n#<&amp;>\n</a\n"},
        {"<x:a x:k=\"&lt;&#65;&#x42;\">&amp;lt;</x:a>", "<x:a x:k=<AB\n#&lt;\n</x:a\n"},
        // Entities declared in a DTD are never expanded; the DOCTYPE is skipped whole.
        {"<!DOCTYPE r [<!ENTITY a \"x>y\"><!-- ] > --><!ENTITY b '&a;&a;'>]><r>&b;</r>", "<r\n#&b;\n</r\n"},
        {"<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r>&xxe;</r>", "<r\n#&xxe;\n</r\n"},
        // Malformed attributes are stepped over, well-formed neighbours kept.
        {"<a b c=\"1\" =\"2\" d=3 e='4'/>", "<a c=1 e=4\n</a\n"},
        // Errors keep what came before.
        {"<a><b x='1'", "<a\n!error\n"},
        {"<a>text", "<a\n#text\n!error\n"},
        {"<a><b></a>", "<a\n<b\n!error\n"},
        {"<sheetData></sheetDatb>", "<sheetData\n!error\n"},
        {"<x:sheetData></x:sheetData ><abcdefg></abcdefg>", "<x:sheetData\n</x:sheetData\n<abcdefg\n</abcdefg\n"},
        {"</a>", "!error\n"},
        {"<a><!-- open", "<a\n!error\n"},
        {"<a>< b/></a>", "<a\n!error\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(our_events(c.xml)), c.events) << c.xml;
}

TEST(XmlReader, InvalidUtf8IsDeliveredRawAndRejectedByTheHelpers) {
    // The tokenizer passes bad bytes through and keeps going to Eof. Refusing them is left to the
    // helpers, so code that uses r.text or an attribute value directly gets unchecked bytes.
    std::string xml = "<a k=\"\xff\xfe\">caf\xe9</a>";
    XmlReader r;
    xml_reader_init_buffer(r, xml);
    ASSERT_EQ(xml_next(r), XmlEvent::Start);
    EXPECT_FALSE(xml_attr_value(r.tag, "k"));
    ASSERT_EQ(xml_next(r), XmlEvent::Text);
    EXPECT_EQ(r.text, "caf\xe9");
    EXPECT_FALSE(xml_unescape(r.text));
    EXPECT_EQ(xml_next(r), XmlEvent::End);
    EXPECT_EQ(xml_next(r), XmlEvent::Eof);
}

TEST(XmlReader, BillionLaughsStaysSmall) {
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        xml += "<!ENTITY lol" + std::to_string(i) + " \"";
        // Each entity names the one before it ten times, the first one naming plain lol. Expanding
        // lol9 would give 10 to the power 9 copies of three letters, about 3 GB; the expected text
        // is just the six characters of the reference.
        for (int k = 0; k < 10; ++k) xml += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
        xml += "\">";
    }
    xml += "]><lolz>&lol9;</lolz>";
    EXPECT_EQ(joined(our_events(xml)), "<lolz\n#&lol9;\n</lolz\n");
}

namespace {

// The tests fill these fields by position, so their order counts: text, start, bytes per read, and
// the position at which reads begin to fail. The default of the last one lies beyond any text, so
// no failure occurs unless a test asks for it.
struct ChunkSource {
    std::string data;
    size_t pos = 0;
    size_t chunk = 7;
    size_t fail_at = std::string::npos;
};

int64_t chunk_read(void* ctx, char* dst, size_t cap, std::string* error) {
    auto* s = static_cast<ChunkSource*>(ctx);
    if (s->pos >= s->fail_at) {
        *error = "injected failure";
        return -1;
    }
    // A read is limited by the space offered, the chunk size and what is left. At the end of the
    // text this comes to 0, which the reader takes as the end of input, while -1 reports a
    // failure.
    size_t n = std::min({cap, s->chunk, s->data.size() - s->pos});
    std::memcpy(dst, s->data.data() + s->pos, n);
    s->pos += n;
    return int64_t(n);
}

std::vector<std::string> stream_events(ChunkSource& src, size_t buffer, std::string* error) {
    std::vector<std::string> out;
    XmlReader r;
    xml_reader_init_stream(r, chunk_read, &src, buffer);
    for (;;) {
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof) break;
        if (ev == XmlEvent::Error) { *error = r.error; out.push_back("!error"); break; }
        // Unlike our_events this keeps texts and attributes undecoded, so a byte lost or doubled
        // at a refill shows. The leading number is the event: 0 for a start, 2 for an end and 3
        // for a text.
        std::string s = std::to_string(int(ev)) + std::string(ev == XmlEvent::Text ? r.text : r.tag.name);
        if (ev == XmlEvent::Start || ev == XmlEvent::Empty) s += std::string(r.tag.attrs);
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(XmlReader, StreamingMatchesBufferAcrossRefills) {
    // Several tokens are far larger than the 64-byte buffer: a comment of over 300 characters,
    // attribute values of up to 89 closing angle brackets, a text of 1000 letters, and CDATA full
    // of brackets that look like its own end. Each must still come out as one event.
    std::string xml = "<?xml version=\"1.0\"?>\n<root><!-- a comment longer than the buffer ";
    xml += std::string(300, '-') + "x -->";
    for (int i = 0; i < 200; ++i)
        xml += "<c r=\"A" + std::to_string(i) + "\" s='" + std::string(size_t(i % 90), '>') + "'><v>" + std::to_string(i) + "</v></c>";
    xml += "<t>" + std::string(1000, 'z') + "</t><![CDATA[" + std::string(500, ']') + "]]><e/></root>";

    // The reference list comes from the whole text in memory. Its lines have to be put together
    // exactly as in stream_events, or the lists would differ for no reason of the tokenizer's.
    std::vector<std::string> whole;
    {
        XmlReader r;
        xml_reader_init_buffer(r, xml);
        for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof;) {
            ASSERT_NE(ev, XmlEvent::Error) << r.error;
            std::string s = std::to_string(int(ev)) + std::string(ev == XmlEvent::Text ? r.text : r.tag.name);
            if (ev == XmlEvent::Start || ev == XmlEvent::Empty) s += std::string(r.tag.attrs);
            whole.push_back(s);
        }
    }
    // With a chunk of 1 a read may end after any byte of the text; with 4096 it is the space in
    // the buffer that limits a read.
    for (size_t chunk : {1, 7, 4096}) {
        ChunkSource src{xml, 0, chunk};
        std::string err;
        EXPECT_EQ(stream_events(src, 64, &err), whole) << chunk << " " << err;
    }
}

TEST(XmlReader, StreamReadFailureKeepsEarlierEvents) {
    // Five bytes per read and a failure from position 10: two reads succeed and the third fails.
    // By then the start tags of a and the first b and the text "one" have been delivered to the
    // reader, but not the end tag.
    ChunkSource src{"<a><b>one</b><b>two</b></a>", 0, 5, 10};
    std::string err;
    std::vector<std::string> ev = stream_events(src, 64, &err);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), "!error");
    // The number 0 is a start event, so the root element was reported before the failure.
    EXPECT_EQ(ev.front(), "0a");
    EXPECT_EQ(err, "injected failure");
}

namespace {

// The shortcuts tried wherever they could apply, their takes written out as the events
// the long way gives; everything else read by xml_next.
std::vector<std::string> shortcut_events(ChunkSource& src, size_t buffer, std::string* error, int* taken) {
    std::vector<std::string> out;
    XmlReader r;
    xml_reader_init_stream(r, chunk_read, &src, buffer);
    for (;;) {
        std::string_view text;
        bool took = false;
        // This order of attempts relies on a refused shortcut leaving the reader where it was,
        // since the next attempt, and finally xml_next, go on from the same place.
        for (const char* name : {"v", "f"}) {
            if (!xml_take_simple_element(r, name, text)) continue;
            out.push_back("0" + std::string(name));
            // An element without content gives no text event the long way, so an empty take must
            // not add a line for it.
            if (!text.empty()) out.push_back("3" + std::string(text));
            out.push_back("2" + std::string(name));
            took = true;
            break;
        }
        if (!took && xml_take_end_tag(r, "c")) {
            out.push_back("2c");
            took = true;
        }
        XmlEvent plain_ev;
        // The call reports through plain_ev whether the tag was an ordinary start or a self-closed
        // one, and the number written has to match what xml_next would return.
        if (!took && xml_take_plain_start_tag(r, "c", plain_ev)) {
            out.push_back(std::to_string(int(plain_ev)) + std::string(r.tag.name) + std::string(r.tag.attrs));
            // Its attributes walked the plain way are the long way's.
            std::vector<std::string> plain, general;
            // Two cursors over the same attribute text, because each walk uses up its own.
            XmlAttrCursor a{r.tag.attrs}, b{r.tag.attrs};
            for (XmlAttribute at; next_plain_attribute(a, at);) plain.push_back(std::string(at.key) + "=" + std::string(at.value));
            while (std::optional<XmlAttribute> at = next_xml_attribute(b))
                general.push_back(std::string(at->key) + "=" + std::string(at->value));
            EXPECT_EQ(plain, general) << r.tag.attrs;
            took = true;
        }
        if (took) {
            // Counted so that the caller can tell real use of the shortcuts from a run in which
            // they all declined and xml_next did the work.
            ++*taken;
            continue;
        }
        XmlEvent ev = xml_next(r);
        if (ev == XmlEvent::Eof) break;
        if (ev == XmlEvent::Error) { *error = r.error; out.push_back("!error"); break; }
        std::string s = std::to_string(int(ev)) + std::string(ev == XmlEvent::Text ? r.text : r.tag.name);
        if (ev == XmlEvent::Start || ev == XmlEvent::Empty) s += std::string(r.tag.attrs);
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(XmlReader, ShortcutsGiveTheEventsOfTheLongWay) {
    std::string many;
    for (int i = 0; i < 120; ++i)
        many += "<c r=\"B" + std::to_string(i) + "\"><f>A" + std::to_string(i) + "*2</f><v>" + std::to_string(i * 7) + "</v></c>";
    // Many of these are near misses that a shortcut could take wrongly: a closing name longer than
    // the opening one, a space before the bracket, CDATA or a comment inside the value, a prefix,
    // missing space between attributes, or an end in the middle of a tag. Whether a case is taken
    // or declined, the events must be those of xml_next.
    const std::string cases[] = {
        "<c><v>1</v></c>",
        "<c><v></v><f>A1</f></c>",
        "<c><v>a&amp;b</v><f>\"x\"&lt;&gt;1</f></c>",
        "<c><v >x</v></c>",
        "<c><v>x</w></c>",
        "<c><v>1</vv></c>",
        "<c><vv>1</vv></c>",
        "<c><v><![CDATA[x]]></v></c>",
        "<c><v>x<!--y--></v></c>",
        "<d><v>1</v></c>",
        "<x:c><x:v>1</x:v></x:c>",
        "<c><v>1</v></c",
        "<c><v/><f t=\"shared\" si=\"0\"/></c><cc></cc>",
        "<c><v>1</v>",
        "<row>" + many + "</row>",
        "<c r=\"A1\" s=\"3\" t=\"s\"><v>1</v></c><c r=\"A1\"/><c r=\"A1\" /><c/><c></c>",
        "<c  r=\"A1\"   t=\"s\" >x</c><c r='A1'><v>1</v></c><c r=\"A>1\" x=\"'\" y=\"<\"><v>1</v></c>",
        "<c a>b=\"1\"></c>",
        "<c/ ></c>",
        "<c r=\"A1\"s=\"1\"></c><c\tr=\"1\"></c><c r = \"1\"></c><c =\"\"></c><c r=\"1\" x></c>",
        "<c r=\"1\" / ></c>",
        "<c x:y=\"1\" a/b=\"2\" r=\"\"></c><cc r=\"1\"></cc><c:x r=\"1\"></c:x>",
        "<c r=\"1\"></d>",
        "<c r=\"1\"",
        "<c r=\"1",
        "<c r=\"1\"/",
    };
    for (const std::string& xml : cases) {
        for (size_t chunk : {1, 7, 4096}) {
            // Each run uses up its source, so the two paths get one each over the same text.
            ChunkSource plain{xml, 0, chunk}, fast{xml, 0, chunk};
            std::string e1, e2;
            int taken = 0;
            std::vector<std::string> want = stream_events(plain, 64, &e1);
            EXPECT_EQ(shortcut_events(fast, 64, &e2, &taken), want) << xml << " chunk " << chunk;
            // The error wording has to agree as well, not just the point at which reading stops.
            EXPECT_EQ(e1, e2) << xml;
            // Only the case with 120 cells is this long. Each cell offers four takes (its start
            // tag, f, v and its end tag), 480 in all, and more than 300 of them must have been
            // used.
            if (xml.size() > 1000 && chunk == 4096) {
                EXPECT_GT(taken, 300) << "the shortcuts were hardly used";
            }
        }
    }
}

namespace {

// One line per event as stream_events writes them, the reader's open depth after each.
std::string event_line(const XmlReader& r, XmlEvent ev) {
    std::string s = std::to_string(int(ev)) + std::string(ev == XmlEvent::Text ? r.text : r.tag.name);
    if (ev == XmlEvent::Start || ev == XmlEvent::Empty) s += std::string(r.tag.attrs);
    // The depth shows an element left open or closed too often even when the names and attributes
    // of the events agree.
    return s + " @" + std::to_string(r.open_keys.size());
}

// xml_next's events less Text and the tags the filter does not list, or xml_next_named's.
std::vector<std::string> filtered_events(ChunkSource& src, size_t buffer, const XmlNameFilter& f,
                                         const std::vector<std::string>& starts, const std::vector<std::string>& ends,
                                         bool named) {
    std::vector<std::string> out;
    XmlReader r;
    xml_reader_init_stream(r, chunk_read, &src, buffer);
    for (;;) {
        XmlEvent ev = named ? xml_next_named(r, f) : xml_next(r);
        if (ev == XmlEvent::Eof) break;
        if (ev == XmlEvent::Error) {
            // The message goes into the list, so both paths have to fail with the same words.
            out.push_back("!error " + r.error);
            break;
        }
        // The long way is filtered by hand here. Events from xml_next_named are not filtered, so a
        // tag it should have held back makes the lists differ.
        if (!named) {
            const std::string local(xml_local_name(r.tag.name));
            // Names are compared without their prefix, so x:row counts as row. End tags have their
            // own list because a filter may want an end without its start.
            const std::vector<std::string>& want = ev == XmlEvent::End ? ends : starts;
            if (ev == XmlEvent::Text || std::find(want.begin(), want.end(), local) == want.end()) continue;
        }
        out.push_back(event_line(r, ev));
    }
    return out;
}

}  // namespace

// The skim lexes tags itself: it must consume exactly what xml_next would, fail where
// it fails and leave the same elements open, whatever the buffer boundaries.
TEST(XmlReader, NamedEventsAreTheLongWaysLessTheUnlisted) {
    std::string deep;  // deeper than the skim keeps names for
    // Forty levels named d0, d1 and d2 in turn, so that neighbours always differ in name. The
    // second loop closes them from the inside out by counting down with the same remainder.
    for (int i = 0; i < 40; ++i) deep += "<d" + std::to_string(i % 3) + ">";
    deep += "<row r=\"9\"/>";
    for (int i = 39; i >= 0; --i) deep += "</d" + std::to_string(i % 3) + ">";
    // At 300 letters the name is more than four times the small buffer. One case closes it with an
    // extra x at the very end, which has to be noticed as a mismatch.
    const std::string long_name(300, 'n');
    const std::string cases[] = {
        "<s><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><f>A1*2</f><v>2</v></c></row></s>",
        "<x:s xmlns:x=\"u\"><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row><x:rows/></x:s>",
        "<s><row><c><v>1</v><!-- <row r=\"5\"/> --></c></row><row r=\"2\"/></s>",
        "<s><row><c><v>1</v><!-- a > <row r=\"5\"/> --></c></row><row r=\"2\"/></s>",
        "<s><row><c><v><![CDATA[a > <row r=\"5\"/>]]></v></c></row><?pi a > <row r=\"6\"/> ?><row r=\"2\"/></s>",
        "<s><row><c><v><![CDATA[<row r=\"5\"/>]]></v></c></row><?pi <row/> ?><row r=\"2\"/></s>",
        "<s><c r=\"A1\" x='<row r=\"5\"/>' y=\"a>b\"><v>1</v></c><row r=\"2\"/></s>",
        "<s><c><v>1</w></c><row r=\"2\"/></s>",
        "<s><c><v>1</v ></c ><row r=\"2\"/></s>",
        "<s><c><v>1</v></c></t><row r=\"2\"/></s>",
        "<s><c><v>1</v></c></s></s>",
        "<s><c>< v>1</v></c></s>",
        "<s><c><>1</c></s>",
        "<s><c><v>1</v></c><row r=\"2\"",
        "<s><c><v>1</v></c><row r=\"2\"/><c><v>1",
        "<s><c><v/><f t=\"shared\" si=\"0\"/><vv>x</vv></c><rowx/><row/></s>",
        "<s><c><v>1</v></c></s><row r=\"3\"/><t>x</t>",
        "<s><" + long_name + "><v>1</v></" + long_name + "><row/></s>",
        "<s><" + long_name + "><v>1</v></" + long_name + "x><row/></s>",
        "<s>" + deep + "</s>",
        "<s><c><v>1</v></c><d></e></s>",
        "<s><row r=\"1\"></row ><row/></s>",
        "<s>text<row r='1'>more &amp; text</row>tail</s>",
        "<s><a><b></a></b></s>",
        "<s><e>1</e><e></e><x:e>2</x:e><e/><e a=\"1\">3</e></s>",
        // Cells taken whole, and the shapes that must be read tag by tag instead.
        "<s><c r=\"A1\"><f>x</f> <v>1</v>\n</c><c r=\"B1\"><v>1</v><row r=\"5\"/></c><row r=\"2\"/></s>",
        "<s><c r=\"A1\"><v>1</v><e>2</e></c><c a=\"1\"><x:row>1</x:row></c><c a=\"1\"><v>1</v></cc></s>",
        "<s><c a=\"1\"><v>1</v><v a=\"2\">1</v></c><c a='>'><v></v><>1</></c></s>",
        "<s><c a=\"1\"><v>1</v></c ><c a=\"1\"><v>1</v ></c><c a=\"1\"><v>1</v></c></s>",
        "<s><c a=\"1\"><v>1<!-- x --></v></c><c a=\"1\"><v><![CDATA[1]]></v></c><c a=\"1\"><v>1",
    };
    XmlNameFilter f;
    xml_filter_start(f, "row");
    xml_filter_end(f, "row");
    xml_filter_end(f, "s");
    xml_filter_end(f, "e");  // an end tag wanted without its start tag
    // These lists repeat the filter above for the long way; a name added to one has to be added to
    // the other.
    const std::vector<std::string> starts{"row"}, ends{"row", "s", "e"};
    for (const std::string& xml : cases) {
        for (size_t chunk : {1, 5, 64, 100000}) {
            ChunkSource plain{xml, 0, chunk}, skim{xml, 0, chunk};
            // A chunk of 100000 with a buffer of 1 MB holds each case whole, so the skim meets no
            // refill inside a tag. The smaller chunks use 64 bytes and make it stop and resume at
            // many places.
            const size_t buffer = chunk == 100000 ? 1 << 20 : 64;
            EXPECT_EQ(filtered_events(skim, buffer, f, starts, ends, true),
                      filtered_events(plain, buffer, f, starts, ends, false))
                << xml << " chunk " << chunk;
        }
    }
}
