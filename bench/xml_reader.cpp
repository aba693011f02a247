// Tokenizer throughput on a worksheet-like part, beside libxml2's reader on the same bytes.
// Both walk every event and every attribute of every tag.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "files/package/xml_reader.h"

namespace {

// Builds the XML on first use and hands every benchmark the same string, so all of them read
// identical bytes and the building stays outside their timed loops. It has 100,000 rows of ten
// cells.
const std::string& worksheet_part() {
    static const std::string xml = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                        "<sheetData>";
        const char* cols[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
        for (int r = 1; r <= 100000; ++r) {
            std::string rs = std::to_string(r);
            s += "<row r=\"" + rs + "\" spans=\"1:10\">";
            for (int c = 0; c < 10; ++c) {
                s += "<c r=\"";
                s += cols[c];
                s += rs;
                if (c % 3 == 0) s += "\" t=\"s\"><v>" + std::to_string(r % 977) + "</v></c>";
                else if (c % 3 == 1) s += "\" s=\"2\"><v>" + std::to_string(r * 1.25 + c) + "</v></c>";
                else s += "\"><f>A" + rs + "*2</f><v>" + std::to_string(r * 2) + "</v></c>";
            }
            s += "</row>";
        }
        s += "</sheetData></worksheet>";
        return s;
    }();
    return xml;
}

void BM_own_tokenizer(benchmark::State& state) {
    const std::string& xml = worksheet_part();
    for (auto _ : state) {
        XmlReader r;
        xml_reader_init_buffer(r, xml);
        size_t attrs = 0, texts = 0;
        // An error ends the walk just as the end of the part does, so a malformed part would give
        // a short pass and a flattering speed.
        for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof && ev != XmlEvent::Error;) {
            if (ev == XmlEvent::Start || ev == XmlEvent::Empty) {
                // Attributes are read from the tag's raw text only when the cursor asks for them.
                // Adding up the value sizes makes every one of them get parsed.
                XmlAttrCursor c{r.tag.attrs};
                while (auto a = next_xml_attribute(c)) attrs += a->value.size();
            } else if (ev == XmlEvent::Text) {
                texts += r.text.size();
            }
        }
        // Without a use of the sums the compiler could drop the counting.
        benchmark::DoNotOptimize(attrs + texts);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_own_tokenizer)->Unit(benchmark::kMillisecond);

void BM_own_tokenizer_streamed(benchmark::State& state) {
    const std::string& xml = worksheet_part();
    struct Src { const std::string* s; size_t pos; };
    for (auto _ : state) {
        // The read position starts at 0 again on each pass. src is declared before the reader and
        // stays alive for as long as the reader pulls from it.
        Src src{&xml, 0};
        XmlReader r;
        // The callback captures nothing and finds its place through ctx. It copies at most cap
        // bytes and moves on by that many; once the string is used up n is 0, and 0 is returned.
        xml_reader_init_stream(r, [](void* ctx, char* dst, size_t cap, std::string*) -> int64_t {
            auto* s = static_cast<Src*>(ctx);
            size_t n = std::min(cap, s->s->size() - s->pos);
            std::memcpy(dst, s->s->data() + s->pos, n);
            s->pos += n;
            return int64_t(n);
        }, &src);
        size_t attrs = 0;
        for (XmlEvent ev; (ev = xml_next(r)) != XmlEvent::Eof && ev != XmlEvent::Error;) {
            if (ev == XmlEvent::Start || ev == XmlEvent::Empty) {
                XmlAttrCursor c{r.tag.attrs};
                while (auto a = next_xml_attribute(c)) attrs += a->value.size();
            }
        }
        benchmark::DoNotOptimize(attrs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_own_tokenizer_streamed)->Unit(benchmark::kMillisecond);

void BM_libxml2_reader(benchmark::State& state) {
    const std::string& xml = worksheet_part();
    for (auto _ : state) {
        xmlTextReaderPtr r = xmlReaderForMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        size_t attrs = 0;
        // The call returns 1 for each node, 0 at the end and -1 on an error, so both of the latter
        // stop the loop.
        while (xmlTextReaderRead(r) == 1) {
            if (xmlTextReaderNodeType(r) == XML_READER_TYPE_ELEMENT) {
                // The first call moves from the element to its first attribute, later ones to the
                // next, until none is left.
                while (xmlTextReaderMoveToNextAttribute(r) == 1) {
                    // The value belongs to the reader and must not be freed here.
                    const xmlChar* v = xmlTextReaderConstValue(r);
                    attrs += v ? 1 : 0;
                }
            } else if (xmlTextReaderNodeType(r) == XML_READER_TYPE_TEXT) {
                attrs += xmlTextReaderConstValue(r) ? 1 : 0;
            }
        }
        // Each pass creates its own reader, so it has to be freed here or memory would grow with
        // the iterations.
        xmlFreeTextReader(r);
        benchmark::DoNotOptimize(attrs);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}
BENCHMARK(BM_libxml2_reader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
