// The font definitions built headless: which files are read, the chains of the
// table families, the cloud-font scan by the head table, the text gamma setting,
// and the machine's files against fontconfig's own answer.
#include "grid/font_definitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "grid/cell_style_resolve.h"
#include "grid/font_ids.h"
#include "support/test_support.h"

namespace {

using Keys = std::vector<std::string>;

// The parent directories are made first, so a test can name a nested path such as the CloudFonts
// folders directly. The stream is a temporary: it is flushed and closed at the end of the
// statement, so the file is complete when the function returns. An existing file is overwritten.
void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
}

// A font file that is only a table directory with a head table of this macStyle;
// `marker` tells the files apart.
std::vector<uint8_t> fake_ttf(uint16_t mac_style, uint8_t marker) {
    // 98 bytes in all: a 12-byte header, two directory entries of 16 bytes, and a head table of 54
    // bytes. The rest stays zero, including the offset and length of the "cmap" entry.
    std::vector<uint8_t> b(12 + 16 * 2 + 54, 0);
    b[4] = 0, b[5] = 2;  // two tables: "cmap" and "head"
    std::memcpy(&b[12], "cmap", 4);
    std::memcpy(&b[28], "head", 4);
    // The head table starts right behind the directory, at byte 44. Its entry begins at 28 and
    // keeps the offset big-endian in its bytes 8 to 11, so 44 ends up in b[39].
    uint32_t off = 12 + 32;
    b[28 + 8] = uint8_t(off >> 24), b[28 + 9] = uint8_t(off >> 16), b[28 + 10] = uint8_t(off >> 8), b[28 + 11] = uint8_t(off);
    // macStyle is the big-endian 16-bit value at byte 44 of the head table, here bytes 88 and 89
    // of the file. Bit 0 means bold, bit 1 italic. The marker goes to byte 97, clear of both.
    b[off + 44] = uint8_t(mac_style >> 8), b[off + 45] = uint8_t(mac_style);
    b.back() = marker;
    return b;
}

// Files named after their key: only the ids and weights in `present` exist.
struct FakeFonts {
    // The lambdas made by source() capture this, so the FakeFonts object has to outlive the
    // FontFileSource and stay where it is. Calls to files add to asked, which is not cleared
    // between assemblies.
    TempDir dir;
    std::vector<std::pair<uint16_t, bool>> asked;
    FontFileSource source(std::set<std::pair<uint16_t, bool>> present, bool symbols) {
        // These three bytes are also how CloudFontsByMacStyle recognises a face that came from the
        // machine's files.
        for (auto [id, bold] : present) write_bytes(dir.path / (font_data_key(id, bold) + ".ttf"), {1, 2, 3});
        write_bytes(dir.path / "sans.ttf", {4});
        write_bytes(dir.path / "mono.ttf", {5});
        if (symbols) write_bytes(dir.path / "symbols.ttf", {6});
        FontFileSource s;
        // The path is returned whether or not the file was written, so a face missing from
        // `present` shows itself only when reading it fails.
        s.files = [this](uint16_t id, bool bold) {
            asked.emplace_back(id, bold);
            return std::vector<std::string>{(dir.path / (font_data_key(id, bold) + ".ttf")).string()};
        };
        s.symbol_files = [this] { return std::vector<std::string>{(dir.path / "symbols.ttf").string()}; };
        s.proportional_files = {(dir.path / "sans.ttf").string()};
        s.monospace_files = {(dir.path / "mono.ttf").string()};
        return s;
    }
};

// A name without a family gives a shared empty list, so a missing family and an empty chain look
// the same to the caller. The reference points into d and must not outlive it.
const Keys& family(const FontDefinitions& d, const char* name) {
    static const Keys none;
    auto it = d.families.find(name);
    return it == d.families.end() ? none : it->second;
}

}  // namespace

TEST(FontIds, CollectedForLoading) {
    std::vector<uint16_t> out;
    // Ids 0 and 1 come out even when not asked for, 17 is dropped as out of range, and the
    // repeated 5 appears once. The second call shows that out is replaced, not appended to.
    collect_font_ids_to_load({5, 0, 17, 5, 14}, out);
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 1, 5, 14}));
    collect_font_ids_to_load({}, out);
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 1}));
}

TEST(FontDefinitions, LoadsTheUsedIdsOnceInOrder) {
    FakeFonts fonts;
    FontDefinitions d = assemble_font_definitions({5, 20, 5}, fonts.source({{0, false}, {1, false}, {5, true}}, true));
    // Both weights are asked for each id, regular first, even where the file does not exist. Id 20
    // is out of range and never asked for.
    EXPECT_EQ(fonts.asked, (std::vector<std::pair<uint16_t, bool>>{{0, false}, {0, true}, {1, false}, {1, true}, {5, false}, {5, true}}));
    EXPECT_TRUE(d.data.count("TessaroluneCalibriRegular"));
    EXPECT_TRUE(d.data.count("TessaroluneTahomaBold"));
    EXPECT_FALSE(d.data.count("TessaroluneTahomaRegular")) << "its file is missing";
    for (uint16_t id = 0; id < FONT_ID_COUNT; id++)
        for (bool bold : {false, true})
            EXPECT_FALSE(family(d, table_font_family_name(true, id, bold)).empty()) << id << bold;
    EXPECT_EQ(d.families.size(), 32u) << "thirty table families and the toolkit's two";
    // Defined (and baked) the loaded ids first, then the fixed order, regular before bold.
    Keys order;
    // The loaded ids 0, 1 and 5 lead. In the fixed order behind them 14 stands right after 3, not
    // at the end.
    for (uint16_t id : {0, 1, 5, 2, 3, 14, 4, 6, 7, 8, 9, 10, 11, 12, 13})
        for (bool bold : {false, true}) order.push_back(table_font_family_name(true, id, bold));
    EXPECT_EQ(d.table_order, order);
}

TEST(FontDefinitions, ChainsOfAFaceThatIsMissingAndPresent) {
    {
        FakeFonts fonts;
        FontDefinitions d = assemble_font_definitions(
            {}, fonts.source({{0, false}, {0, true}, {1, false}, {1, true}}, true));
        // Tahoma (id 5) is not among the used ids, so its own keys are absent and the chain starts
        // at Arial. The bold faces come first, then the regular ones, then the symbols and the
        // default font.
        Keys bold{"TessaroluneArialBold", "TessaroluneCalibriBold", "TessaroluneArialRegular",
                  "TessaroluneCalibriRegular", "TessaroluneSymbols", "DefaultSans"};
        EXPECT_EQ(family(d, "TessaroluneTableTahomaBold"), bold);
        // Skipping the two bold keys leaves exactly the regular chain: a regular family never
        // falls back to a bold face.
        EXPECT_EQ(family(d, "TessaroluneTableTahoma"), Keys(bold.begin() + 2, bold.end()));
        // The toolkit's own families put the default font before the symbols, the reverse of the
        // table families.
        EXPECT_EQ(family(d, FONT_FAMILY_PROPORTIONAL), (Keys{"TessaroluneCalibriRegular", "DefaultSans", "TessaroluneSymbols"}));
        EXPECT_EQ(family(d, FONT_FAMILY_MONOSPACE), (Keys{"DefaultMono", "TessaroluneSymbols"}));
    }
    {
        FakeFonts fonts;
        FontDefinitions d = assemble_font_definitions(
            {5}, fonts.source({{0, false}, {0, true}, {1, false}, {1, true}, {5, false}, {5, true}}, true));
        EXPECT_EQ(family(d, "TessaroluneTableTahomaBold"),
                  (Keys{"TessaroluneTahomaBold", "TessaroluneArialBold", "TessaroluneCalibriBold", "TessaroluneTahomaRegular",
                        "TessaroluneArialRegular", "TessaroluneCalibriRegular", "TessaroluneSymbols", "DefaultSans"}));
    }
}

TEST(FontDefinitions, WithoutSymbolsNoChainNamesThem) {
    FakeFonts fonts;
    // symbol_files still names a path here, but no file was written to it. The symbols key must
    // therefore depend on a successful load, not on a path being offered.
    FontDefinitions d = assemble_font_definitions({}, fonts.source({{0, false}, {1, false}}, false));
    for (const auto& [name, chain] : d.families)
        EXPECT_EQ(std::count(chain.begin(), chain.end(), FONT_KEY_SYMBOLS), 0) << name;
    EXPECT_EQ(family(d, FONT_FAMILY_PROPORTIONAL), (Keys{"TessaroluneCalibriRegular", "DefaultSans"}));
    EXPECT_EQ(family(d, FONT_FAMILY_MONOSPACE), (Keys{"DefaultMono"}));
}

TEST(FontDefinitions, LoadFileTakesTheFirstReadableAndKeepsOnFailure) {
    TempDir dir;
    write_bytes(dir.path / "b.ttf", {7});
    write_bytes(dir.path / "c.ttf", {8});
    FontDefinitions d;
    EXPECT_TRUE(load_font_file(d, "k", {(dir.path / "a.ttf").string(), (dir.path / "b.ttf").string(), (dir.path / "c.ttf").string()}));
    EXPECT_EQ(*d.data["k"], (std::vector<uint8_t>{7}));
    // One candidate does not exist and the other is a directory; neither counts as readable.
    EXPECT_FALSE(load_font_file(d, "k", {(dir.path / "missing.ttf").string(), dir.path.string()}));
    EXPECT_EQ(*d.data["k"], (std::vector<uint8_t>{7})) << "a failed load changes nothing";
    EXPECT_TRUE(load_font_file(d, "k", {(dir.path / "c.ttf").string()}));
    EXPECT_EQ(*d.data["k"], (std::vector<uint8_t>{8})) << "replaced";
    Keys list{"a"};
    push_font_name_once(list, "a");
    push_font_name_once(list, "b");
    EXPECT_EQ(list, (Keys{"a", "b"}));
}

TEST(FontDefinitions, HeadTableBounds) {
    EXPECT_EQ(head_mac_style(fake_ttf(0x0001, 0)), 0x0001);
    std::vector<uint8_t> f = fake_ttf(0x0001, 0);
    // Byte 5 is the low byte of the table count. 200 entries would need 12 + 200 * 16 = 3212 bytes
    // and the file has 98, yet "head" is the second entry and is still found.
    f[5] = 200;  // more entries than the file holds: only those inside are read
    EXPECT_EQ(head_mac_style(f), 0x0001);
    f = fake_ttf(0x0001, 0);
    // This leaves 45 bytes of the head table, so only the first of the two macStyle bytes (44 and
    // 45) is inside the file.
    f.resize(12 + 32 + 45);  // the head table ends before its macStyle
    EXPECT_EQ(head_mac_style(f), std::nullopt);
    f = fake_ttf(0x0001, 0);
    f[28 + 8] = 0x7F;  // offset far past the end
    EXPECT_EQ(head_mac_style(f), std::nullopt);
    // Six bytes are less than the 12-byte header, though the count in them claims nine tables.
    EXPECT_EQ(head_mac_style({0, 1, 0, 0, 0, 9}), std::nullopt);
    f = fake_ttf(0, 0);
    std::memcpy(&f[28], "hhea", 4);
    EXPECT_EQ(head_mac_style(f), std::nullopt) << "no head table";
}

TEST(FontDefinitions, CloudFontsByMacStyle) {
    FakeFonts fonts;
    FontFileSource s = fonts.source({{0, false}, {1, false}}, true);
    s.local_app_data = fonts.dir.path / "local";
    std::filesystem::path aptos = fonts.dir.path / "local/Microsoft/FontCache/4/CloudFonts/Aptos";
    write_bytes(aptos / "one.ttf", fake_ttf(0x0000, 1));
    write_bytes(aptos / "two.ttf", fake_ttf(0x0001, 2));
    // With both bits set this face must fill neither slot; the markers checked below show that
    // bold came from two.ttf.
    write_bytes(aptos / "three.ttf", fake_ttf(0x0003, 3));  // bold italic
    FontDefinitions d = assemble_font_definitions({3}, s);
    ASSERT_TRUE(d.data.count("TessaroluneAptosRegular"));
    ASSERT_TRUE(d.data.count("TessaroluneAptosBold"));
    EXPECT_EQ(d.data["TessaroluneAptosRegular"]->back(), 1);
    EXPECT_EQ(d.data["TessaroluneAptosBold"]->back(), 2);

    // Extensions: APTOS.TTF is read, .otf, .ttc and a bare ".ttf" are not; a
    // truncated file is passed over.
    std::filesystem::path narrow = fonts.dir.path / "local/Microsoft/FontCache/4/CloudFonts/Aptos Narrow";
    // The files to be skipped all carry the bold bit, so reading any of them would create the
    // AptosNarrowBold key that is checked to be absent below.
    write_bytes(narrow / "aptos.otf", fake_ttf(0x0001, 4));
    write_bytes(narrow / "aptos.ttc", fake_ttf(0x0001, 5));
    write_bytes(narrow / ".ttf", fake_ttf(0x0001, 6));
    std::vector<uint8_t> cut = fake_ttf(0x0001, 7);
    // Forty bytes end inside the head entry (28 to 43), before the head table itself at 44.
    cut.resize(40);
    write_bytes(narrow / "cut.ttf", cut);
    write_bytes(narrow / "APTOS.TTF", fake_ttf(0x0000, 8));
    d = assemble_font_definitions({14}, s);
    ASSERT_TRUE(d.data.count("TessaroluneAptosNarrowRegular"));
    EXPECT_EQ(d.data["TessaroluneAptosNarrowRegular"]->back(), 8);
    EXPECT_FALSE(d.data.count("TessaroluneAptosNarrowBold"));

    // A face found among the machine's files is never replaced; without the
    // variable nothing is scanned.
    FakeFonts own;
    // Only the regular face of id 3 is on the machine, so one assembly shows both cases: regular
    // keeps its own bytes, bold is filled from the cloud folder.
    FontFileSource with_own = own.source({{0, false}, {3, false}}, true);
    with_own.local_app_data = fonts.dir.path / "local";
    d = assemble_font_definitions({3}, with_own);
    EXPECT_EQ(*d.data["TessaroluneAptosRegular"], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(d.data["TessaroluneAptosBold"]->back(), 2);
    with_own.local_app_data.reset();
    d = assemble_font_definitions({3}, with_own);
    EXPECT_FALSE(d.data.count("TessaroluneAptosBold"));
}

TEST(FontDefinitions, TextGammaSetting) {
    struct Case {
        std::optional<std::string> value;
        float gamma;
    };
    // Both limits, 0.3 and 1.5, are accepted; anything outside them or not wholly a number gives
    // 0.8. The last literal is split because a hex escape takes every hex digit that follows, so
    // an unsplit "\x831.0" would be read as \x831.
    for (const Case& c : std::vector<Case>{{std::nullopt, 0.8f}, {" 1.2 ", 1.2f}, {"1.5", 1.5f}, {"0.3", 0.3f},
                                           {"1.6", 0.8f}, {"0.2", 0.8f}, {"abc", 0.8f}, {"", 0.8f},
                                           {"nan", 0.8f}, {"1.0x", 0.8f}, {"\xE2\x80\x83" "1.0", 1.0f}})
        EXPECT_FLOAT_EQ(parse_text_gamma(c.value), c.gamma) << (c.value ? *c.value : "unset");
}

// For each id the machine's file is the one fontconfig names for its substitute.
TEST(FontDefinitions, MachineFilesAreFontconfigsChoice) {
    FontFileSource s = system_font_source();
    // The loop runs one past the last id on purpose: FONT_ID_COUNT stands for the symbols font,
    // which has a single face, so its bold turn is skipped.
    for (uint16_t id = 0; id <= FONT_ID_COUNT; id++)
        for (bool bold : {false, true}) {
            if (id == FONT_ID_COUNT && bold) continue;
            std::string pattern = std::string(font_substitute_family(id)) + (bold ? ":bold" : ":regular");
            // The quotes keep family names with spaces, such as "Liberation Sans", one shell
            // argument. The format prints no newline, so the output can be compared as it is.
            std::string cmd = "fc-match -f '%{file}' '" + pattern + "'";
            FILE* p = popen(cmd.c_str(), "r");
            ASSERT_TRUE(p);
            char buf[4096] = {};
            size_t n = fread(buf, 1, sizeof(buf) - 1, p);
            pclose(p);
            std::string expected(buf, n);
            // Only the last candidate is compared with fontconfig's answer; files listed before it
            // are not checked.
            std::vector<std::string> files = id == FONT_ID_COUNT ? s.symbol_files() : s.files(id, bold);
            ASSERT_FALSE(files.empty()) << pattern;
            EXPECT_EQ(files.back(), expected) << pattern;
        }
}

// Aptos and Aptos Narrow take the installed faces of their width class.
TEST(FontDefinitions, AptosSubstitutesOfTheSameWidth) {
    EXPECT_STREQ(font_substitute_family(3), "Liberation Sans");
    EXPECT_STREQ(font_substitute_family(14), "Liberation Sans Narrow");
    // Id 0 is the Calibri slot; Carlito is made with the same advance widths as Calibri.
    EXPECT_STREQ(font_substitute_family(0), "Carlito");
}
