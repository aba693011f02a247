// Zip layer: round trips checked by Python's zipfile, exact lookup, streaming,
// and hostile archives (a zip bomb, directories that lie about sizes).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "files/package/ooxml_helpers.h"
#include "files/package/zip_archive.h"
#include "support/test_support.h"

namespace {

std::shared_ptr<const std::string> file_bytes(const std::filesystem::path& p) {
    return std::make_shared<const std::string>(read_file_text(p));
}

bool have_python() { return have_program("python3"); }

}  // namespace

TEST(ZipArchive, WriterOutputReadByPythonZipfile) {
    ZipWriter w;
    std::string big;
    for (int i = 0; i < 5000; ++i) big += "<row r=\"" + std::to_string(i) + "\"/>";
    zip_writer_add(w, "[Content_Types].xml", "<Types/>");
    zip_writer_add(w, "xl/worksheets/sheet1.xml", big);
    zip_writer_add(w, "xl/empty.bin", "");
    zip_writer_add(w, "xl/caf\xc3\xa9.xml", "x");
    std::string archive, err;
    ASSERT_TRUE(zip_writer_finish(w, archive, &err)) << err;

    // Our own reader, over memory.
    auto z = zip_open_bytes(std::make_shared<const std::string>(archive), &err);
    ASSERT_TRUE(z) << err;
    EXPECT_EQ(zip_entry_count(*z), 4u);
    EXPECT_EQ(read_zip_part_string(*z, "xl/worksheets/sheet1.xml"), big);
    EXPECT_EQ(read_zip_part_string(*z, "xl/empty.bin"), "");
    EXPECT_LT(zip_compressed_size(*z, zip_find(*z, "xl/worksheets/sheet1.xml")), big.size() / 5);

    if (!have_python()) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    write_file_text(dir.path / "a.zip", archive);
    std::string out;
    std::string cmd = "python3 -c \"import zipfile,sys\n"
                      "z=zipfile.ZipFile(sys.argv[1])\n"
                      "assert z.testzip() is None\n"
                      "for i in z.infolist(): print(i.filename, i.date_time, i.compress_type, i.file_size, i.compress_size, i.flag_bits & 1)\n"
                      "\" " + (dir.path / "a.zip").string();
    ASSERT_EQ(run_command(cmd, &out), 0) << out;
    std::string expect_sheet = "xl/worksheets/sheet1.xml (1980, 1, 1, 0, 0, 0) 8 " + std::to_string(big.size()) + " " +
                               std::to_string(zip_compressed_size(*z, zip_find(*z, "xl/worksheets/sheet1.xml"))) + " 0";
    EXPECT_NE(out.find("[Content_Types].xml (1980, 1, 1, 0, 0, 0) 8 8 "), std::string::npos) << out;
    EXPECT_NE(out.find(expect_sheet), std::string::npos) << out;
    EXPECT_NE(out.find("xl/caf\xc3\xa9.xml (1980, 1, 1, 0, 0, 0) 8 1 "), std::string::npos) << out;
}

TEST(ZipArchive, FileAndMemoryReadersAgreeOnPartNames) {
    std::filesystem::path f = std::filesystem::path(QX_SOURCE_DIR) / "tests/files/fixtures/lo_styled.xlsx";
    std::string err;
    auto zf = zip_open_file(f, &err);
    ASSERT_TRUE(zf) << err;
    auto bytes = file_bytes(f);
    auto zm1 = zip_open_bytes(bytes, &err);
    auto zm2 = zip_open_bytes(bytes, &err);  // a second reader over the same bytes
    ASSERT_TRUE(zm1 && zm2);
    auto a = read_zip_part_string(*zf, "xl/workbook.xml");
    ASSERT_TRUE(a);
    EXPECT_NE(a->find("<sheet "), std::string::npos);
    EXPECT_EQ(read_zip_part_string(*zm1, "xl/workbook.xml"), a);
    EXPECT_EQ(read_zip_part_string(*zm2, "xl/workbook.xml"), a);
    EXPECT_EQ(zip_find(*zf, "XL/Workbook.XML"), zip_find(*zf, "xl/workbook.xml"));  // part names ignore case
    EXPECT_EQ(zip_find(*zf, "xl/workbook"), -1);
    EXPECT_EQ(zip_find(*zf, std::string("xl/workbook.xml\0x", 17)), -1);
    EXPECT_FALSE(read_zip_part_string(*zf, "missing.xml"));

    // Streaming gives the same bytes.
    ZipStream s;
    ASSERT_TRUE(zip_stream_open(*zm1, zip_find(*zm1, "xl/workbook.xml"), s, &err));
    std::string streamed;
    char buf[37];
    int64_t n;
    while ((n = zip_stream_read(s, buf, sizeof buf, &err)) > 0) streamed.append(buf, size_t(n));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(streamed, *a);
}

TEST(ZipArchive, OpenFailuresCarryAMessage) {
    TempDir dir;
    write_file_text(dir.path / "not.zip", "this is not a zip archive at all");
    std::string err;
    EXPECT_FALSE(zip_open_file(dir.path / "not.zip", &err));
    EXPECT_FALSE(err.empty());
    err.clear();
    EXPECT_FALSE(zip_open_file(dir.path / "absent.zip", &err));
    EXPECT_FALSE(err.empty());
    err.clear();
    EXPECT_FALSE(zip_open_bytes(std::make_shared<const std::string>("PK\x03\x04 truncated"), &err));
    EXPECT_FALSE(err.empty());
}

TEST(ZipArchive, LatinOnePartIsAbsentAsText) {
    ZipWriter w;
    zip_writer_add(w, "a.xml", "caf\xe9");
    std::string archive, err;
    ASSERT_TRUE(zip_writer_finish(w, archive, &err));
    auto z = zip_open_bytes(std::make_shared<const std::string>(archive), &err);
    ASSERT_TRUE(z);
    EXPECT_FALSE(read_zip_part_string(*z, "a.xml"));
}

TEST(ZipArchive, CapIsCountedOnInflatedBytes) {
    // 2 MiB of zeros, read with a 1 MiB cap: whole and streamed reads both stop.
    ZipWriter w;
    zip_writer_add(w, "big.xml", std::string(2 << 20, '0'));
    std::string archive, err;
    ASSERT_TRUE(zip_writer_finish(w, archive, &err));
    auto z = zip_open_bytes(std::make_shared<const std::string>(archive), &err);
    ASSERT_TRUE(z);
    z->inflate_cap = 1 << 20;
    std::string out;
    EXPECT_FALSE(zip_read_whole(*z, 0, out, &err));
    EXPECT_EQ(err, "part too large when inflated");
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(read_zip_part_string(*z, "big.xml"));
    // The directory admits the size: the stream is refused before a byte is inflated.
    ZipStream s;
    EXPECT_FALSE(zip_stream_open(*z, 0, s, &err));
    EXPECT_EQ(err, "part too large when inflated");
    char buf[65536];
    EXPECT_EQ(zip_stream_read(s, buf, sizeof buf, &err), -1);
}

TEST(ZipArchive, ZipBombAndLyingDirectory) {
    if (!have_python()) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    // bomb.zip: 80 MiB of zeros (a ratio above 1000:1).
    // small.zip / huge.zip: a 2 MiB part whose directory and local header claim 10 bytes or ~4 GiB.
    std::string script =
        "import zipfile,struct,sys,os\n"
        "d=sys.argv[1]\n"
        "with zipfile.ZipFile(d+'/bomb.zip','w',zipfile.ZIP_DEFLATED,compresslevel=9) as z: z.writestr('xl/sharedStrings.xml', b'0'*(80<<20))\n"
        "data=b'<a>'+b'x'*(2<<20)+b'</a>'\n"
        "with zipfile.ZipFile(d+'/base.zip','w',zipfile.ZIP_DEFLATED) as z: z.writestr('p.xml', data)\n"
        "b=bytearray(open(d+'/base.zip','rb').read())\n"
        "for name,size in (('small',10),('huge',0xFFFFFFF0)):\n"
        "  c=bytearray(b)\n"
        "  struct.pack_into('<I',c,22,size)\n"
        "  i=c.find(b'PK\\x01\\x02'); struct.pack_into('<I',c,i+24,size)\n"
        "  open(d+'/'+name+'.zip','wb').write(c)\n";
    write_file_text(dir.path / "make.py", script);
    std::string out;
    ASSERT_EQ(run_command("python3 " + (dir.path / "make.py").string() + " " + dir.path.string() + " 2>&1", &out), 0) << out;

    std::string err, text;
    auto bomb = zip_open_file(dir.path / "bomb.zip", &err);
    ASSERT_TRUE(bomb) << err;
    EXPECT_LT(zip_compressed_size(*bomb, 0), uint64_t(80 << 20) / 1000);
    EXPECT_FALSE(zip_read_whole(*bomb, 0, text, &err));
    EXPECT_EQ(err, "part compressed beyond a plausible ratio");

    // A directory that understates the size must not let more than the cap through.
    auto small = zip_open_file(dir.path / "small.zip", &err);
    ASSERT_TRUE(small) << err;
    {
        small->inflate_cap = 1 << 20;
        EXPECT_FALSE(zip_read_whole(*small, 0, text, &err));
        EXPECT_TRUE(text.empty());
        small->inflate_cap = ZIP_INFLATE_CAP;
        // Without a cap in the way, a short read or an error, never more than the part.
        if (zip_read_whole(*small, 0, text, &err)) {
            EXPECT_LE(text.size(), size_t((2 << 20) + 7));
        }
    }
    // One that overstates it is not trusted for an allocation.
    auto huge = zip_open_file(dir.path / "huge.zip", &err);
    ASSERT_TRUE(huge) << err;
    if (zip_read_whole(*huge, 0, text, &err)) {
        EXPECT_EQ(text.size(), size_t((2 << 20) + 7));
    }
}

// Package entries that inflate far past what they hold are stopped before much is inflated: at the
// directory's word when it admits the size, and at the size it claims when it lies.
TEST(ZipArchive, BombsStopEarlyWhileStreaming) {
    if (!have_python()) GTEST_SKIP() << "python3 missing";
    TempDir dir;
    // spaces.zip: 100 MiB of spaces; liar.zip: the same part, its directory claiming 1 MiB;
    // mixed.zip: 100 MiB of repeated cells at a ratio near 230.
    std::string script =
        "import zipfile,struct,sys\n"
        "d=sys.argv[1]\n"
        "with zipfile.ZipFile(d+'/spaces.zip','w',zipfile.ZIP_DEFLATED,compresslevel=9) as z: z.writestr('xl/worksheets/sheet1.xml', b' '*(100<<20))\n"
        "cell=b''.join(b'<c r=\"A%d\" t=\"inlineStr\"><is><t>%s</t></is></c>'%(i,b'x'*(i%3)) for i in range(10))\n"
        "with zipfile.ZipFile(d+'/mixed.zip','w',zipfile.ZIP_DEFLATED,compresslevel=9) as z: z.writestr('xl/sharedStrings.xml', cell*((100<<20)//len(cell)))\n"
        "c=bytearray(open(d+'/spaces.zip','rb').read())\n"
        "struct.pack_into('<I',c,22,1<<20)\n"
        "i=c.find(b'PK\\x01\\x02'); struct.pack_into('<I',c,i+24,1<<20)\n"
        "open(d+'/liar.zip','wb').write(c)\n";
    write_file_text(dir.path / "make.py", script);
    std::string out;
    ASSERT_EQ(run_command("python3 " + (dir.path / "make.py").string() + " " + dir.path.string() + " 2>&1", &out), 0) << out;
    struct Case {
        const char* name;
        const char* error;
        uint64_t most;  // bytes a stream may hand out before it fails
    } cases[] = {
        {"spaces.zip", "part compressed beyond a plausible ratio", 0},
        {"mixed.zip", "part compressed beyond a plausible ratio", 0},
        {"liar.zip", "part too large when inflated", (1 << 20) + 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err;
        auto z = zip_open_file(dir.path / c.name, &err);
        ASSERT_TRUE(z) << err;
        ZipStream s;
        uint64_t total = 0;
        int64_t n = -1;
        if (zip_stream_open(*z, 0, s, &err)) {
            static char buf[65536];
            while ((n = zip_stream_read(s, buf, sizeof buf, &err)) > 0) total += uint64_t(n);
        }
        EXPECT_EQ(n, -1);
        EXPECT_EQ(err, c.error);
        EXPECT_LE(total, c.most);
        std::string text;
        EXPECT_FALSE(zip_read_whole(*z, 0, text, &err));
        EXPECT_EQ(err, c.error);
    }
}

// A bomb padded to a plausible ratio overall (and so under both caps at open) still stops
// while streaming, within about 16 MiB of its dense stretch, wherever the padding sits; a
// dense part of real sheet markup reads whole, and a part whose bytes do not match its
// directory's CRC fails.
TEST(ZipArchive, PaddedBombsStopWithinAStretchWhileStreaming) {
    const uint64_t MiB = uint64_t(1) << 20;
    std::string letters(2 * MiB, 'a');  // a stream of letters deflate barely compresses
    uint32_t x = 2463534242u;
    for (char& c : letters) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = char('a' + x % 26);
    }
    const std::string spaces(100 * MiB, ' ');
    std::string rows;
    for (int r = 1; rows.size() < 40 * MiB; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\" spans=\"1:16384\" s=\"1\" customFormat=\"1\" ht=\"15\"/>";
    struct Case {
        const char* label;
        std::string data;
        const char* error;  // nullptr: reads whole
        uint64_t most;      // bytes a stream may hand out before it fails
    } cases[] = {
        {"padding after", spaces + letters, "part compressed beyond a plausible ratio", 17 * MiB},
        {"padding before", letters + spaces, "part compressed beyond a plausible ratio", 33 * MiB},
        {"dense sheet markup", rows, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ZipWriter w;
        zip_writer_add(w, "xl/worksheets/sheet1.xml", c.data);
        std::string archive, err;
        ASSERT_TRUE(zip_writer_finish(w, archive, &err)) << err;
        auto z = zip_open_bytes(std::make_shared<const std::string>(archive), &err);
        ASSERT_TRUE(z) << err;
        // Under both caps at open: the declared ratio looks plausible.
        ASSERT_LT(c.data.size() / zip_compressed_size(*z, 0), ZIP_RATIO_CAP);
        ZipStream s;
        ASSERT_TRUE(zip_stream_open(*z, 0, s, &err)) << err;
        static char buf[65536];
        uint64_t total = 0;
        int64_t n = 0;
        while ((n = zip_stream_read(s, buf, sizeof buf, &err)) > 0) total += uint64_t(n);
        std::string text;
        if (c.error) {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(err, c.error);
            EXPECT_LE(total, c.most);
            EXPECT_FALSE(zip_read_whole(*z, 0, text, &err));
            EXPECT_EQ(err, c.error);
        } else {
            EXPECT_EQ(n, 0) << err;
            EXPECT_EQ(total, c.data.size());
            ASSERT_TRUE(zip_read_whole(*z, 0, text, &err)) << err;
            EXPECT_TRUE(text == c.data);
        }
    }

    // The same bytes under another CRC: the read ends with libzip's own word for it.
    ZipWriter w;
    zip_writer_add(w, "p.xml", "<a>" + std::string(100000, 'x') + "</a>");
    std::string archive, err, text;
    ASSERT_TRUE(zip_writer_finish(w, archive, &err)) << err;
    archive[14] = char(archive[14] ^ 1);  // the local header's CRC
    const size_t central = archive.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    archive[central + 16] = char(archive[central + 16] ^ 1);
    auto z = zip_open_bytes(std::make_shared<const std::string>(archive), &err);
    ASSERT_TRUE(z) << err;
    EXPECT_FALSE(zip_read_whole(*z, 0, text, &err));
    EXPECT_EQ(err, "CRC error");
}
