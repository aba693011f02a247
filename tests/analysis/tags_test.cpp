// Cell tags in the workbook file: the rewritten archive checked with Python's zipfile and
// openpyxl, LibreOffice converting the result, every failure leaving the file unchanged,
// and the faults of a naive store (unreadable or hostile tag parts, bad characters).
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "analysis/analysis_fixtures.h"
#include "analysis/kpi_export.h"
#include "analysis/tags.h"
#include "files/package/zip_archive.h"
#include "files/save/save_workbook.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Leaves author and created as CellTag sets them. The first test expects such a tag to be read
// back with the author "agent" and a creation minute.
CellTag tag(std::string sheet, std::string cell, std::string text, std::optional<std::string> note = std::nullopt) {
    CellTag t;
    t.sheet = std::move(sheet);
    t.cell = std::move(cell);
    t.tag = std::move(text);
    t.note = std::move(note);
    return t;
}

// A copy of MODEL in a private folder.
fs::path model_copy(const TempDir& dir, const std::string& name = "m.xlsx") {
    fs::path p = dir.path / name;
    fs::copy_file(analysis_fixture("model.xlsx"), p);
    return p;
}

// Returns the number of tags in the file after the add, not the number just added: a second single
// tag gives 2. The check is an EXPECT, so after a failure the message is recorded and the test
// goes on with whatever total holds.
uint64_t add(const fs::path& p, std::vector<CellTag> tags) {
    uint64_t total = 0;
    std::string error;
    EXPECT_TRUE(add_cell_tag(p.string(), tags, total, error)) << error;
    return total;
}

// The counterpart of add for calls that have to fail: success is the test failure here, and the
// message comes back for comparison.
std::string add_error(const fs::path& p, std::vector<CellTag> tags) {
    uint64_t total = 0;
    std::string error;
    EXPECT_FALSE(add_cell_tag(p.string(), tags, total, error));
    return error;
}

std::vector<CellTag> read_ok(const fs::path& p) {
    std::vector<CellTag> tags;
    std::string error;
    EXPECT_TRUE(read_cell_tags(p.string(), tags, error)) << error;
    return tags;
}

// Rewrites an archive with some entries replaced (text) or dropped (nullopt).
void rewrite_zip(const fs::path& from, const fs::path& to, const std::map<std::string, std::optional<std::string>>& parts) {
    std::string err;
    std::unique_ptr<ZipReader> z = zip_open_file(from, &err);
    // An ASSERT in a helper returns from the helper only. The calling test continues, so its later
    // checks run against a file that was not written.
    ASSERT_TRUE(z) << err;
    ZipWriter w;
    for (uint64_t i = 0; i < zip_entry_count(*z); ++i) {
        std::string name = zip_entry_name(*z, i), data;
        auto it = parts.find(name);
        // A replaced entry keeps its place in the archive order; one mapped to nullopt is passed
        // over and so vanishes.
        if (it != parts.end()) {
            if (it->second) zip_writer_add(w, name, *it->second);
            continue;
        }
        ASSERT_TRUE(zip_read_whole(*z, (int64_t)i, data, &err)) << err;
        zip_writer_add(w, name, data);
    }
    // Entries the source archive does not have are appended at the end. Those it has were written
    // in the loop above, and the negative result of zip_find keeps them from going in twice.
    for (const auto& [name, data] : parts)
        if (data && zip_find(*z, name) < 0) zip_writer_add(w, name, *data);
    std::string archive;
    ASSERT_TRUE(zip_writer_finish(w, archive, &err)) << err;
    write_file_text(to, archive);
}

std::string entry_text(const fs::path& p, const std::string& name) {
    std::string err, text;
    std::unique_ptr<ZipReader> z = zip_open_file(p, &err);
    // An unreadable archive, an absent entry and a failed read all give the same empty string, so
    // a caller cannot tell them apart; the searches made in the result then simply find nothing.
    if (!z) return "";
    int64_t i = zip_find(*z, name);
    if (i < 0 || !zip_read_whole(*z, i, text, &err)) return "";
    return text;
}

std::string python(const std::string& script, const fs::path& dir) {
    write_file_text(dir / "peer.py", script);
    std::string out;
    // Running inside the folder lets the scripts use bare names such as m.xlsx. Standard error is
    // merged into the output, so a Python traceback shows up in the failure message.
    int rc = run_command("cd '" + dir.string() + "' && python3 peer.py 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

bool have_openpyxl() { return run_command("python3 -c 'import openpyxl' >/dev/null 2>&1") == 0; }

TEST(CellTags, FirstAndSecondAddRewriteTheArchive) {
    if (!have_openpyxl()) GTEST_SKIP() << "openpyxl missing";
    TempDir dir;
    fs::path m = model_copy(dir);
    // The baseline for the Python comparison has to be copied before the first add changes m.xlsx.
    fs::copy_file(m, dir.path / "original.xlsx");
    // The cell is given with spaces and in lower case and is expected back as "B2". The note
    // carries the characters that need escaping in XML, to show that they survive writing and
    // reading.
    EXPECT_EQ(add(m, {tag("P&L", " b2 ", "reviewed", "source: 10-K & <more> \"q\" 'a'")}), 1u);
    // The other entries keep their CRC and compressed size; the four new ones come last.
    std::string out = python(
        "import zipfile\n"
        "a = zipfile.ZipFile('original.xlsx'); b = zipfile.ZipFile('m.xlsx')\n"
        "names = [i.filename for i in b.infolist()]\n"
        "print(names[-4:])\n"
        "old = {i.filename: (i.CRC, i.compress_size, i.compress_type) for i in a.infolist()}\n"
        "skip = set(names[-4:])\n"
        "same = [n for n in names if n not in skip and old.get(n) == (b.getinfo(n).CRC, b.getinfo(n).compress_size, b.getinfo(n).compress_type)]\n"
        "print(len(same) == len(names) - 4 == len(old) - 3, b.testzip())\n",
        dir.path);
    // The archive gains one entry, the tag sheet, while the other three of the last four replace
    // old ones. So the entries left alone number len(names) - 4 in the new file and len(old) - 3
    // in the old one. None from testzip means that no entry failed its CRC check.
    EXPECT_EQ(out, "['xl/worksheets/sheetQxTags.xml', 'xl/workbook.xml', 'xl/_rels/workbook.xml.rels', "
                   "'[Content_Types].xml']\nTrue None\n");
    // Kept for the second add, which must leave this part exactly as it is.
    std::string wbxml = entry_text(m, "xl/workbook.xml");
    // The model has two sheets, so the new one gets the next id, 3. A very hidden sheet is not
    // offered in Excel's Unhide dialog, unlike a merely hidden one.
    EXPECT_NE(wbxml.find("<sheet name=\"_qx_tags\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId"), std::string::npos);
    EXPECT_NE(wbxml.find("\"/></sheets>"), std::string::npos);
    std::string part = entry_text(m, "xl/worksheets/sheetQxTags.xml");
    EXPECT_EQ(part.find('\n'), std::string::npos);
    // The first tag sits in row 2; together with the maximum row of 3 that openpyxl reports for
    // two tags, this shows that row 1 is not used for a tag. xml:space keeps leading and trailing
    // blanks of the text.
    EXPECT_NE(part.find("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">P&amp;L</t></is></c>"),
              std::string::npos);
    // Double quotes are escaped in the stored text while single quotes stay as they are.
    EXPECT_NE(part.find("source: 10-K &amp; &lt;more&gt; &quot;q&quot; 'a'"), std::string::npos);

    std::vector<CellTag> tags = read_ok(m);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].cell, "B2");
    EXPECT_EQ(tags[0].note, "source: 10-K & <more> \"q\" 'a'");
    EXPECT_EQ(tags[0].author, "agent");
    ASSERT_TRUE(tags[0].created);
    // Sixteen characters are a date and time to the minute, as in "2024-12-31 23:59".
    EXPECT_EQ(tags[0].created->size(), 16u);
    time_t now = time(nullptr);
    char minute[32], before[32];
    strftime(minute, sizeof minute, "%Y-%m-%d %H:%M", gmtime(&now));
    // The clock is read after the add, so the minute may have changed in between; the minute
    // before is accepted as well. Both are formatted with gmtime because the stamp is in UTC.
    now -= 60;
    strftime(before, sizeof before, "%Y-%m-%d %H:%M", gmtime(&now));
    EXPECT_TRUE(*tags[0].created == minute || *tags[0].created == before) << *tags[0].created;

    // A second add rewrites only the tag part, at the end, and registers nothing.
    CellTag by = tag("P&L", "C3", "checked");
    by.author = "analyst";
    EXPECT_EQ(add(m, {by}), 2u);
    // Comparing the whole part shows that the sheet was not registered a second time.
    EXPECT_EQ(entry_text(m, "xl/workbook.xml"), wbxml);
    out = python("import zipfile\nb = zipfile.ZipFile('m.xlsx')\nnames = [i.filename for i in b.infolist()]\n"
                 "print(names[-1], names.count('xl/workbook.xml'), names.count('xl/worksheets/sheetQxTags.xml'))\n",
                 dir.path);
    // The counts of 1 rule out a stale copy: a zip archive can hold two entries of one name, and
    // then readers may disagree about which one counts.
    EXPECT_EQ(out, "xl/worksheets/sheetQxTags.xml 1 1\n");
    tags = read_ok(m);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].author, "analyst");

    // Peers: openpyxl sees a very hidden sheet with the rows, LibreOffice converts the file.
    out = python("import openpyxl\nwb = openpyxl.load_workbook('m.xlsx')\nws = wb['_qx_tags']\n"
                 "print(ws.sheet_state, [c.value for c in ws[2]][:3], ws.max_row, wb.sheetnames)\n",
                 dir.path);
    EXPECT_EQ(out, "veryHidden ['P&L', 'B2', 'reviewed'] 3 ['P&L', 'Balance sheet', '_qx_tags']\n");
    // LibreOffice is optional, and without it the test still ends as passed on the checks above.
    if (have_program("soffice")) {
        std::string log;
        // The profile inside the temporary folder keeps this run apart from the user's own profile
        // and any LibreOffice already open on it. cat runs only after a successful conversion, so
        // the exit code covers both steps.
        int rc = run_command("cd '" + dir.path.string() + "' && soffice -env:UserInstallation=file://" +
                                 (dir.path / "profile").string() +
                                 " --headless --convert-to csv --outdir conv m.xlsx >/dev/null 2>&1 && cat conv/m.csv",
                             &log);
        EXPECT_EQ(rc, 0);
        EXPECT_NE(log.find("Total revenue,1000,1100,1250.25"), std::string::npos) << log;
    }
}

TEST(CellTags, FailuresLeaveTheFileUnchanged) {
    TempDir dir;
    fs::path base = model_copy(dir, "base.xlsx");
    // Each case is the base workbook with some parts replaced or dropped by rewrite_zip, plus the
    // start of the message expected from the add.
    struct FailCase {
        const char* name;
        std::map<std::string, std::optional<std::string>> parts;
        std::string message_start;
    };
    std::string wb = entry_text(base, "xl/workbook.xml");
    std::string no_sheets_end = wb;
    // Both tags are removed, 9 and 8 characters long, so the XML stays balanced and only the place
    // to insert the new sheet is gone.
    no_sheets_end.replace(no_sheets_end.find("</sheets>"), 9, "");
    no_sheets_end.replace(no_sheets_end.find("<sheets>"), 8, "");
    std::string rels = entry_text(base, "xl/_rels/workbook.xml.rels");
    // Well-formed and legal, but an empty element in this short form has no end tag in front of
    // which a relationship could be inserted.
    std::string self_closing_rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";
    std::string hostile = wb, climbing_rels = rels;
    hostile.replace(hostile.find("</sheets>"), 9, "<sheet name=\"_qx_tags\" sheetId=\"9\" r:id=\"rId99\"/></sheets>");
    climbing_rels.replace(climbing_rels.find("</Relationships>"), 16,
                          "<Relationship Id=\"rId99\" Type=\"t\" Target=\"/../../x\"/></Relationships>");
    // Targets are resolved from xl/, so the first ".." reaches the package root and the second
    // would leave it, even though the rest of the path names a real part.
    std::string climbing = wb, climbing_readable_rels = rels;
    climbing.replace(climbing.find("</sheets>"), 9, "<sheet name=\"_qx_tags\" sheetId=\"9\" r:id=\"rId98\"/></sheets>");
    climbing_readable_rels.replace(climbing_readable_rels.find("</Relationships>"), 16,
                                   "<Relationship Id=\"rId98\" Type=\"t\" Target=\"../../xl/worksheets/sheet1.xml\"/>"
                                   "</Relationships>");
    std::string single_quoted = wb;
    // Single quotes and another attribute order are equally valid XML. The add has to notice that
    // the name is already taken and refuse, since registering the sheet again would give the
    // workbook two sheets of one name.
    single_quoted.replace(single_quoted.find("</sheets>"), 9, "<sheet r:id='rId1' name='_qx_tags' sheetId='9'/></sheets>");
    // A tag sheet whose relationship names another part of the package: writing the tags
    // there would destroy that part.
    auto pointed_at = [&](const char* target) {
        // Works on copies, so each case starts from the untouched parts and the replacements do
        // not add up.
        std::string w = wb, r = rels;
        w.replace(w.find("</sheets>"), 9, "<sheet name=\"_qx_tags\" sheetId=\"9\" state=\"hidden\" r:id=\"rId97\"/></sheets>");
        r.replace(r.find("</Relationships>"), 16,
                  "<Relationship Id=\"rId97\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/worksheet\" Target=\"" + std::string(target) + "\"/></Relationships>");
        return std::map<std::string, std::optional<std::string>>{{"xl/workbook.xml", w}, {"xl/_rels/workbook.xml.rels", r}};
    };
    // A relative target such as "styles.xml" is resolved from xl/, and "/xl/workbook.xml" from the
    // package root; the messages show the resolved path. sheet1.xml is a worksheet part, yet it is
    // refused as well because it already belongs to another sheet.
    const FailCase cases[] = {
        {"at-strings.xlsx", pointed_at("sharedStrings.xml"), "tag sheet target xl/sharedStrings.xml is not a worksheet part of its own"},
        {"at-workbook.xlsx", pointed_at("/xl/workbook.xml"), "tag sheet target xl/workbook.xml is not a worksheet part of its own"},
        {"at-styles.xlsx", pointed_at("styles.xml"), "tag sheet target xl/styles.xml is not a worksheet part of its own"},
        {"at-sheet1.xlsx", pointed_at("worksheets/sheet1.xml"), "tag sheet target xl/worksheets/sheet1.xml is not a worksheet part of its own"},
        {"no-sheets.xlsx", {{"xl/workbook.xml", no_sheets_end}}, "workbook.xml has no </sheets> to register the tag sheet"},
        {"no-rels-end.xlsx", {{"xl/_rels/workbook.xml.rels", self_closing_rels}}, "workbook.xml.rels has no </Relationships>"},
        {"no-workbook.xlsx", {{"xl/workbook.xml", std::nullopt}}, "couldn't open "},
        {"hostile.xlsx", {{"xl/workbook.xml", hostile}, {"xl/_rels/workbook.xml.rels", climbing_rels}},
         "couldn't read tag sheet "},
        {"climbing.xlsx", {{"xl/workbook.xml", climbing}, {"xl/_rels/workbook.xml.rels", climbing_readable_rels}},
         "tag sheet target ../../xl/worksheets/sheet1.xml climbs above the package root"},
        {"quoted.xlsx", {{"xl/workbook.xml", single_quoted}}, "workbook.xml names a sheet _qx_tags whose part"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = dir.path / c.name;
        rewrite_zip(base, p, c.parts);
        // Taken after the rewrite, so it holds the bytes of the altered workbook that the failed
        // add must leave in place.
        std::string before = read_file_text(p);
        std::string e = add_error(p, {tag("P&L", "B2", "x")});
        // rfind with position 0 looks at the start only, which makes this a prefix test; the rest
        // of the message is free to vary.
        EXPECT_EQ(e.rfind(c.message_start, 0), 0u) << e;
        EXPECT_EQ(read_file_text(p), before);
    }
    // A file that is no workbook, a missing file, and tags without a sheet or text.
    fs::path csv = dir.path / "k.csv";
    write_file_text(csv, "a,b\n1,2\n");
    EXPECT_EQ(add_error(csv, {tag("S", "A1", "x")}).rfind("couldn't open " + csv.string() + ": ", 0), 0u);
    EXPECT_EQ(read_file_text(csv), "a,b\n1,2\n");
    EXPECT_EQ(add_error(dir.path / "none.xlsx", {tag("S", "A1", "x")}).rfind("couldn't open ", 0), 0u);
    std::string before = read_file_text(base);
    // One bad tag refuses the whole batch: the valid first tag must not be stored either, which
    // the comparison with the earlier bytes confirms.
    EXPECT_EQ(add_error(base, {tag("P&L", "B2", "ok"), tag("", "B2", "x")}), "a tag needs a sheet name and a tag text");
    // A tag text of blanks only counts as missing.
    EXPECT_EQ(add_error(base, {tag("P&L", "B2", " ")}), "a tag needs a sheet name and a tag text");
    EXPECT_EQ(read_file_text(base), before);
    // Nothing is left beside the workbooks.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().string().find("qxtmp"), std::string::npos) << e.path();
}

TEST(CellTags, DamagedOrOddTagSheetsKeepTheirTags) {
    TempDir dir;
    fs::path m = model_copy(dir);
    // U+0001 in a note is dropped on write, so the part stays readable and later adds keep it.
    EXPECT_EQ(add(m, {tag("P&L", "B2", "first", "bell\x01 here\xef\xbf\xbe \xff")}), 1u);
    // The sheet may have any name, even "sheet", and its row has to come back as a tag like the
    // others.
    EXPECT_EQ(add(m, {tag("sheet", "A1", "on a sheet named sheet")}), 2u);
    EXPECT_EQ(add(m, {}), 2u);  // an empty add still rewrites
    std::vector<CellTag> tags = read_ok(m);
    ASSERT_EQ(tags.size(), 2u);
    // U+0001 and U+FFFE are not allowed in XML 1.0 and are dropped, while the stray byte 0xFF,
    // which is no valid UTF-8, turns into U+FFFD. The blank between the last two stays.
    EXPECT_EQ(tags[0].note, "bell here \xef\xbf\xbd");
    EXPECT_EQ(tags[1].sheet, "sheet");

    // A corrupted tag part: reading fails and adding refuses to start from nothing.
    fs::path broken = dir.path / "broken.xlsx";
    // The elements are never closed, so the part is no well-formed XML, although the archive
    // around it is intact.
    rewrite_zip(m, broken, {{"xl/worksheets/sheetQxTags.xml", std::string("<worksheet><sheetData><row>")}});
    std::string before = read_file_text(broken);
    std::vector<CellTag> none;
    std::string error;
    EXPECT_FALSE(read_cell_tags(broken.string(), none, error));
    EXPECT_EQ(error.rfind("couldn't read tag sheet ", 0), 0u) << error;
    EXPECT_EQ(add_error(broken, {tag("P&L", "B3", "x")}).rfind("couldn't read tag sheet ", 0), 0u);
    EXPECT_EQ(read_file_text(broken), before);

    // A relationship written "./worksheets/..." names the same part: no second entry.
    fs::path dotted = dir.path / "dotted.xlsx";
    std::string rels = entry_text(m, "xl/_rels/workbook.xml.rels");
    size_t at = rels.find("Target=\"worksheets/sheetQxTags.xml\"");
    ASSERT_NE(at, std::string::npos);
    // The 35 characters replaced are the whole attribute, from Target to its closing quote. The
    // new spelling has a "./" and a doubled slash, and both must drop out when the path is
    // resolved.
    rels.replace(at, 35, "Target=\"./worksheets//sheetQxTags.xml\"");
    rewrite_zip(m, dotted, {{"xl/_rels/workbook.xml.rels", rels}});
    // A total of 3 is possible only if the two stored tags were found through the odd spelling of
    // the path.
    EXPECT_EQ(add(dotted, {tag("P&L", "D2", "third")}), 3u);
    std::string err;
    std::unique_ptr<ZipReader> z = zip_open_file(dotted, &err);
    int parts = 0;
    // A second part written under a differently spelled path would still contain this name and
    // raise the count to 2.
    for (uint64_t i = 0; i < zip_entry_count(*z); ++i) parts += zip_entry_name(*z, i).find("sheetQxTags") != std::string::npos;
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(read_ok(dotted).size(), 3u);
}

TEST(CellTags, PermissionsLinksAndSavesByTheProgram) {
    TempDir dir;
    fs::path m = model_copy(dir);
    // A mode that a newly created file would not normally get, so the check further down shows
    // that the add carries the mode over.
    ASSERT_EQ(::chmod(m.c_str(), 0600), 0);
    fs::path link = dir.path / "link.xlsx";
    fs::create_symlink(m, link);
    // The add goes through the link: the link itself has to survive, and the workbook it points to
    // has to change.
    EXPECT_EQ(add(link, {tag("P&L", "B2", "reviewed")}), 1u);
    EXPECT_TRUE(fs::is_symlink(link));
    struct stat st;
    ASSERT_EQ(::stat(m.c_str(), &st), 0);
    // st_mode also holds the file type, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Loaded and saved by the program with "First row is header": still very hidden, unshifted.
    Workbook wb = new_workbook_record();
    open_file(wb, m);
    ASSERT_FALSE(wb.error_notice);
    const Sheet& tags_sheet = sheet_named(wb, "_qx_tags");
    EXPECT_TRUE(tags_sheet.very_hidden);
    EXPECT_TRUE(tags_sheet.hidden);
    wb.first_row_is_header = true;
    fs::path saved = dir.path / "saved.xlsx";
    // save_xlsx gives back something that tests false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(save_xlsx(wb, saved));
    std::vector<CellTag> tags = read_ok(saved);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].tag, "reviewed");
    EXPECT_NE(entry_text(saved, "xl/workbook.xml").find("name=\"_qx_tags\" sheetId=\"3\" state=\"veryHidden\""),
              std::string::npos);
    // The program's own save has to leave the sheet in a form the tag store recognises; otherwise
    // the first tag would not be counted and the total would be 1.
    EXPECT_EQ(add(saved, {tag("P&L", "C2", "second")}), 2u);
}

TEST(CellTags, PartsAndNumbers) {
    // The largest number wins whatever its position, and "rIdx" is passed over because no digit
    // follows the prefix.
    EXPECT_EQ(largest_number_after("Id=\"rId1\" Id=\"rId7\" Id=\"rId3\" Id=\"rIdx\"", "Id=\"rId"), 7u);
    EXPECT_EQ(largest_number_after("sheetId=\"1\" sheetId=\"2\" sheetId=\"5\"", "sheetId=\""), 5u);
    // 4294967296 is 2 to the power of 32, one more than 32 unsigned bits can hold. It is ignored,
    // not wrapped or clamped, so 12 remains the largest.
    EXPECT_EQ(largest_number_after("a=\"4294967296\" a=\"12\"", "a=\""), 12u);
    EXPECT_EQ(largest_number_after("none", "a=\""), 0u);
    // Row and column are zero-based with the row first: row 4 is written as 5 and column 5 as F,
    // giving F5.
    EXPECT_EQ(write_inline_string_cell(4, 5, "a&b"), "<c r=\"F5\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a&amp;b</t></is></c>");
    std::string err;
    const char* wb = "<sheets><sheet name=\"_qx_tags\" sheetId=\"3\" state=\"veryHidden\" r:id=\"rId4\"/></sheets>";
    EXPECT_EQ(find_tags_sheet_target(wb, "<Relationship Id=\"rId4\" Target=\"worksheets/t.xml\"/>", &err), "xl/worksheets/t.xml");
    EXPECT_EQ(find_tags_sheet_target(wb, "<Relationship Id=\"rId4\" Target=\"/xl/t.xml\"/>", &err), "xl/t.xml");
    // Starting from xl/, the ".." goes up to the root, "xl" goes down again and the "." drops out.
    // This stays inside the package, unlike the target with two ".." below.
    EXPECT_EQ(find_tags_sheet_target(wb, "<Relationship Id=\"rId4\" Target=\"../xl/./t.xml\"/>", &err), "xl/t.xml");
    EXPECT_TRUE(err.empty());
    EXPECT_FALSE(find_tags_sheet_target(wb, "<Relationship Id=\"rId4\" Target=\"/../../x\"/>", &err));
    EXPECT_NE(err.find("climbs above the package root"), std::string::npos);
    // The message of the previous call is still in err, and without clearing it the check for a
    // non-empty error below would pass whatever the next call did.
    err.clear();
    // The C++ escape makes this target a\b: a backslash is refused with an error, not treated as a
    // separator.
    EXPECT_FALSE(find_tags_sheet_target(wb, "<Relationship Id=\"rId4\" Target=\"a\\b\"/>", &err));
    EXPECT_FALSE(err.empty());
    // A workbook without the tag sheet gives no target, and the error pointer may be null.
    EXPECT_FALSE(find_tags_sheet_target("<sheets/>", "", nullptr));
    EXPECT_EQ(default_tags_sheet_path(), "xl/worksheets/sheetQxTags.xml");
}

TEST(CellTags, AttachToKpiRecords) {
    Workbook wb = load_analysis_fixture("model.xlsx");
    std::vector<KpiRecord> records = detect_workbook_kpis(wb.sheets);
    // Sheet names match whatever their case, and so does the cell "b2". The repeated last tag
    // checks that duplicates are not merged.
    std::vector<CellTag> tags = {tag("p&l", "B2", "reviewed"), tag("P&L", "$B$3", "dollar"),
                                 tag("P&L", "b2", "source: 10-K"), tag("Balance SHEET", "c2", "bs"),
                                 tag("P&L", "B2", "reviewed")};
    records[1].tags = {"kept"};
    attach_kpi_tags(records, tags);
    // The tags arrive in the order of the list, across different spellings of the same cell.
    EXPECT_EQ(records[0].tags, (std::vector<std::string>{"reviewed", "source: 10-K", "reviewed"}));
    // B2 tags go to the first record only, and a tag that a record already had is not cleared.
    EXPECT_EQ(records[1].tags, std::vector<std::string>{"kept"});
    EXPECT_TRUE(records[3].tags.empty());  // B3 is not $B$3
    // Index 13 depends on the order in which the fixture's KPIs are detected, so the cell is
    // checked before its tags.
    EXPECT_EQ(records[13].cell, "C2");
    EXPECT_EQ(records[13].tags, std::vector<std::string>{"bs"});
    // Copied after the first attach, so the comparison shows that an empty list does not remove
    // tags attached earlier.
    std::vector<KpiRecord> untouched = records;
    attach_kpi_tags(records, {});
    EXPECT_EQ(records[0].tags, untouched[0].tags);
}

}  // namespace
