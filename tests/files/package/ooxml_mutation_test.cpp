// Mutated parts of a real workbook through every OOXML reader: nothing may crash or hang
// (the sanitizers watch), and the streamed tokenizer must give the same events as the
// buffered one on every mutant.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "files/package/ooxml_helpers.h"
#include "files/package/zip_archive.h"
#include "files/xlsx/read/shared_strings.h"
#include "files/xlsx/read/sheet_layout_reader.h"
#include "files/xlsx/read/styles_reader.h"
#include "files/xlsx/read/theme_colours.h"

namespace {

// A read position over a mutant that it does not own; the string has to outlive the stream reader
// using it.
struct Src {
    const std::string* s;
    size_t pos;
};

int64_t src_read(void* ctx, char* dst, size_t cap, std::string*) {
    auto* s = static_cast<Src*>(ctx);
    // At most 13 bytes go out per call, fewer near the end and 0 once the text is used up. With
    // the 64-byte buffer of the test, tokens are therefore often split between reads.
    size_t n = std::min<size_t>({cap, 13, s->s->size() - s->pos});
    std::memcpy(dst, s->s->data() + s->pos, n);
    s->pos += n;
    return int64_t(n);
}

std::string events(XmlReader& r) {
    std::string out;
    for (;;) {
        XmlEvent ev = xml_next(r);
        // The digit of the event is written before the loop can stop, so a run ending in Eof and
        // one ending in Error give different strings. The wording of the error is not part of the
        // comparison.
        out += char('0' + int(ev));
        if (ev == XmlEvent::Eof || ev == XmlEvent::Error) break;
        out += ev == XmlEvent::Text ? std::string(r.text) : std::string(r.tag.name) + "|" + std::string(r.tag.attrs);
        out += '\n';
    }
    return out;
}

std::string mutate(const std::string& in, std::mt19937& rng) {
    std::string s = in;
    const char specials[] = "<>/=\"'&;#!?[]-: \x80\xff";
    // Between one and four edits are made, each on the result of the one before. The loop also
    // stops once a cut has emptied the string, as taking a remainder by size zero is undefined.
    int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits && !s.empty(); ++k) {
        size_t at = rng() % s.size();
        switch (rng() % 4) {
        // One is taken off the array size to leave out its closing NUL.
        case 0: s[at] = specials[rng() % (sizeof specials - 1)]; break;
        case 1: s.erase(at, 1 + rng() % 8); break;
        case 2: s.insert(at, 1, specials[rng() % (sizeof specials - 1)]); break;
        default: s.resize(at); break;
        }
    }
    return s;
}

}  // namespace

TEST(OoxmlMutation, ReadersSurviveAndStreamingAgrees) {
    std::string err;
    auto z = zip_open_file(std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/lo_styled.xlsx", &err);
    ASSERT_TRUE(z) << err;
    auto styles = read_zip_part_string(*z, "xl/styles.xml");
    auto sheet = read_zip_part_string(*z, "xl/worksheets/sheet1.xml");
    auto sst = read_zip_part_string(*z, "xl/sharedStrings.xml");
    ASSERT_TRUE(styles && sheet && sst);
    // The seed is fixed, so a failing mutant comes up again in the next run. Adding or removing a
    // draw changes all the mutants after it.
    std::mt19937 rng(12345);
    ThemeColours theme = default_theme_colours();
    // These come from the intact parts, so that a damaged sheet is still read against usable
    // formats and strings.
    StylesTable base = parse_styles_xml(*styles, theme);
    RichStrings rich = parse_shared_strings(*sst, theme);
    for (int i = 0; i < 300; ++i) {
        // Each round makes three mutants, 900 in all, and each one goes through all the readers,
        // including those meant for another part.
        for (const std::string* part : {&*styles, &*sheet, &*sst}) {
            std::string m = mutate(*part, rng);
            XmlReader a, b;
            xml_reader_init_buffer(a, m);
            Src src{&m, 0};
            xml_reader_init_stream(b, src_read, &src, 64);
            ASSERT_EQ(events(a), events(b)) << m;

            StylesTable t = parse_styles_xml(m, theme);
            // A custom format is an index into the format codes of the same table, so an index at
            // or past their count would read outside them.
            for (const CellFormat& f : t.cell_formats)
                if (f.number_format.kind == NumberFormatKind::Custom) ASSERT_LT(f.number_format.custom_index, t.format_codes.size());
            parse_shared_strings(m, theme);
            parse_theme_colours(m);
            // Reader a has already been run to its end, so the layout pass needs a new one.
            XmlReader c;
            xml_reader_init_buffer(c, m);
            SheetLayout l = parse_sheet_visuals(c, base.cell_formats, true, theme, rich).layout;
            for (const MergedRange& g : l.merged_ranges) {
                ASSERT_LE(g.first_row, g.last_row);
                ASSERT_LT(g.last_col, WORKSHEET_COLUMNS);
            }
        }
    }
}

TEST(OoxmlMutation, DamagedArchivesFailCleanly) {
    std::string bytes = [] {
        std::ifstream f(std::string(QX_SOURCE_DIR) + "/tests/files/fixtures/lo_styled.xlsx", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }();
    // This also catches a fixture that could not be read: it would give an empty string, and the
    // remainder below needs a size above zero.
    ASSERT_GT(bytes.size(), 1000u);
    std::mt19937 rng(777);
    int opened = 0;
    for (int i = 0; i < 300; ++i) {
        std::string m = bytes;
        // The bound is drawn again at each check. The first change always happens, a second
        // follows with a chance of two in three, a third after that with one in three, and there
        // is no fourth.
        for (int k = 0; k < 1 + int(rng() % 3); ++k) {
            size_t at = rng() % m.size();
            // About one change in five cuts the file short; the others overwrite a single byte.
            if (rng() % 5 == 0) m.resize(at);
            else if (!m.empty()) m[at] = char(rng());
            if (m.empty()) break;
        }
        std::string err;
        auto z = zip_open_bytes(std::make_shared<const std::string>(m), &err);
        if (!z) {
            EXPECT_FALSE(err.empty());
            continue;
        }
        ++opened;
        for (uint64_t e = 0; e < zip_entry_count(*z); ++e) {
            std::string text;
            // An archive that opens may still hold a damaged entry. A failed read has to leave no
            // partial text behind.
            if (!zip_read_whole(*z, int64_t(e), text, &err)) EXPECT_TRUE(text.empty());
        }
    }
    // If every mutant were refused at opening, the entry loop above would never run and the test
    // would prove nothing about it.
    EXPECT_GT(opened, 0);
}
