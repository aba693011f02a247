// xlsx_reader_fixture.h: small hand-made xlsx packages for the reader tests.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/package/zip_archive.h"
#include "support/test_support.h"

// Builds small xlsx packages in memory from raw XML pieces and gives tests two helpers for
// process-wide state, standard error and environment variables. fixture_bytes turns a FixtureBook
// into named parts (sheets, workbook, relationships, content types, optional strings and styles)
// and zips them; write_fixture puts the result in a test's temporary directory. The pieces are
// inserted without escaping or checking, so a test must pass text that is already XML, and can
// pass broken XML on purpose.
struct FixtureSheet {
    // Goes straight into an attribute, so "A & B" has to be given as "A &amp; B".
    std::string name;
    std::string sheet_data;            // the inside of <sheetData>
    std::string folder = "worksheets"; // chartsheets for a chart sheet
    std::string state;                 // "" for visible
    std::string before_data;           // elements before <sheetData> (dimension ...)
};

struct FixtureBook {
    std::vector<FixtureSheet> sheets;
    std::vector<std::string> shared_strings;  // raw si contents
    std::string styles;                       // whole styles part, or empty for none
    bool date1904 = false;
    // Part name and content. These are added after the built parts and are not filtered by
    // omit_parts, so a built part is replaced by omitting it and adding one with the same name
    // here.
    std::vector<std::pair<std::string, std::string>> extra_parts;
    // Full part names such as "xl/styles.xml", matched exactly. The relationship and content type
    // stay in place, which gives a package that points to an absent part.
    std::vector<std::string> omit_parts;
};

// A chart sheet is a bare root element; its sheet_data and before_data are ignored.
inline std::string fixture_sheet_part(const FixtureSheet& s) {
    if (s.folder == "chartsheets")
        return "<?xml version=\"1.0\"?><chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    // Appended into one buffer of the final size: bomb fixtures carry tens of megabytes.
    const std::string_view head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    const std::string_view data_open = "<sheetData>", data_close = "</sheetData></worksheet>";
    std::string part;
    part.reserve(head.size() + s.before_data.size() + data_open.size() + s.sheet_data.size() + data_close.size());
    part.append(head).append(s.before_data).append(data_open).append(s.sheet_data).append(data_close);
    return part;
}

inline std::string fixture_bytes(const FixtureBook& b) {
    std::vector<std::pair<std::string, std::string>> parts;
    std::string wb = "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    // The schema wants workbookPr ahead of the sheets element.
    if (b.date1904) wb += "<workbookPr date1904=\"1\"/>";
    wb += "<sheets>";
    std::string rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // One running number serves as sheet id, relationship id and file number, over both folders. A
    // chart sheet between two worksheets gives worksheets/sheet1.xml, chartsheets/sheet2.xml and
    // worksheets/sheet3.xml.
    for (size_t i = 0; i < b.sheets.size(); ++i) {
        const FixtureSheet& s = b.sheets[i];
        std::string id = "rId" + std::to_string(i + 1);
        std::string file = (s.folder == "chartsheets" ? "sheet" : "sheet") + std::to_string(i + 1) + ".xml";
        wb += "<sheet name=\"" + s.name + "\" sheetId=\"" + std::to_string(i + 1) + "\"" +
              (s.state.empty() ? "" : " state=\"" + s.state + "\"") + " r:id=\"" + id + "\"/>";
        // The target is relative to the workbook's folder, so it lacks the "xl/" that the part
        // name below carries.
        rels += "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
                (s.folder == "chartsheets" ? std::string("chartsheet") : std::string("worksheet")) + "\" Target=\"" + s.folder + "/" + file + "\"/>";
        parts.push_back({"xl/" + s.folder + "/" + file, fixture_sheet_part(s)});
    }
    wb += "</sheets></workbook>";
    // Ids ending in a letter cannot clash with the numbered ids of the sheets.
    if (!b.shared_strings.empty())
        rels += "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!b.styles.empty())
        rels += "<Relationship Id=\"rIdT\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>";
    rels += "</Relationships>";
    // Package parts other programs need to open the file.
    std::string types = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    // Uses the same numbering as the loop above, so the part names match.
    for (size_t i = 0; i < b.sheets.size(); ++i)
        if (b.sheets[i].folder == "worksheets")
            types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
                     ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    if (!b.shared_strings.empty())
        types += "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
    if (!b.styles.empty())
        types += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    types += "</Types>";
    parts.push_back({"[Content_Types].xml", types});
    parts.push_back({"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                                    "Target=\"xl/workbook.xml\"/></Relationships>"});
    parts.push_back({"xl/workbook.xml", wb});
    parts.push_back({"xl/_rels/workbook.xml.rels", rels});
    if (!b.shared_strings.empty()) {
        std::string sst = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (const std::string& si : b.shared_strings) sst.append("<si>").append(si).append("</si>");
        sst += "</sst>";
        parts.push_back({"xl/sharedStrings.xml", sst});
    }
    if (!b.styles.empty()) parts.push_back({"xl/styles.xml", b.styles});
    ZipWriter w;
    for (auto& p : parts) {
        bool omit = false;
        for (const std::string& o : b.omit_parts) omit = omit || o == p.first;
        // The content is moved out to avoid copying very large parts, so the list must not be read
        // after this loop.
        if (!omit) zip_writer_add(w, p.first, std::move(p.second));
    }
    for (const auto& p : b.extra_parts) zip_writer_add(w, p.first, p.second);
    std::string out, err;
    zip_writer_finish(w, out, &err);
    return out;
}

inline std::filesystem::path write_fixture(const TempDir& dir, const std::string& file, const FixtureBook& b) {
    std::filesystem::path p = dir.path / file;
    write_file_text(p, fixture_bytes(b));
    return p;
}

// cellXfs: 0 General, 1 a date (14), 2 a duration (46), 3 custom "yyyy-mm-dd", 4 custom "[h]:mm".
inline std::string fixture_date_styles() {
    // The one xf in cellStyleXfs is a date on purpose: a reader that counted it among the cellXfs
    // would shift every index and show style 0 as a date.
    return "<?xml version=\"1.0\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/><numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/></numFmts>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
           "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"46\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>"
           "</styleSheet>";
}

// Captures what a call writes to standard error.
struct StderrCapture {
    // Declared before the path that lies inside it, and kept as a member so the directory lasts as
    // long as the capture.
    TempDir dir;
    int saved = -1;
    std::filesystem::path file;
    StderrCapture() {
        file = dir.path / "stderr.txt";
        // Text still buffered from before the capture goes to the old target, not into the file.
        std::fflush(stderr);
        saved = dup(2);
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Redirects the descriptor itself, so direct writes to it are caught as well as stdio
        // output. Descriptor 2 keeps the file open after fd is closed.
        dup2(fd, 2);
        ::close(fd);
    }
    // Call it exactly once per capture: it is what restores standard error, and it closes the
    // saved descriptor.
    std::string finish() {
        // Flushed before the switch back, or buffered text would miss the file.
        std::fflush(stderr);
        dup2(saved, 2);
        ::close(saved);
        return read_file_text(file);
    }
};

// Sets a variable for the lifetime of the object, or removes it when the value is null.
struct EnvVar {
    std::string name;
    EnvVar(const char* n, const char* v) : name(n) {
        if (v) setenv(n, v, 1);
        else unsetenv(n);
    }
    // Unsets the variable and does not bring back an earlier value, so nested objects for one name
    // do not stack.
    ~EnvVar() { unsetenv(name.c_str()); }
};
