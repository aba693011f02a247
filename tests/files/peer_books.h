// peer_books.h: the .xlsx books the reader tests compare with, and their conversion
// by other spreadsheet programs.
//
//   std::vector<std::filesystem::path> books = write_peer_source_books(dir / "src");
//   run_peer_commands({soffice_convert_command(books, "ods", dir / "lo", dir / "profile"),
//                      ssconvert_command(books, "Gnumeric_OpenCalc:odf", "ods", dir / "gn")});
//   peer_outputs_exist(books, dir / "lo", "ods");
//
// The books: the reference corpus, two workbooks openpyxl writes (both date systems,
// formulas without stored results) and a small package of ours in the 1904 system.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files/xlsx_reader_fixture.h"
#include "support/test_support.h"

inline std::vector<std::filesystem::path> peer_corpus_files() {
    std::filesystem::path corpus = QX_CORPUS_DIR;
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(corpus)) return files;
    for (const auto& e : std::filesystem::directory_iterator(corpus))
        if (e.path().extension() == ".xlsx") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<std::filesystem::path> write_peer_source_books(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> books = peer_corpus_files();
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") == 0 &&
        run_command("python3 " + std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_write_sample.py '" + dir.string() + "'") == 0) {
        books.push_back(dir / "openpyxl_1900.xlsx");
        books.push_back(dir / "openpyxl_1904.xlsx");
    }
    FixtureBook b;
    b.date1904 = true;
    b.styles = fixture_date_styles();
    b.shared_strings = {"<t>one</t>", "<t>two &amp; three</t>"};
    std::string data;
    for (int r = 2; r <= 30; ++r) {
        std::string rs = std::to_string(r);
        data += "<row r=\"" + rs + "\"><c r=\"B" + rs + "\" t=\"s\"><v>" + std::to_string(r % 2) + "</v></c><c r=\"C" + rs +
                "\" s=\"1\"><v>" + std::to_string(1000 + r) + "</v></c><c r=\"D" + rs + "\"><v>" + std::to_string(r * 0.5) +
                "</v></c><c r=\"E" + rs + "\"><f>D" + rs + "*2</f><v>" + std::to_string(r) + "</v></c></row>";
    }
    b.sheets.push_back({"Data", data});
    b.sheets.push_back({"Second", "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>x</t></is></c></row>"});
    write_file_text(dir / "ours_1904.xlsx", fixture_bytes(b));
    books.push_back(dir / "ours_1904.xlsx");
    return books;
}

inline std::string peer_quoted(const std::filesystem::path& p) { return py_string(p.string()); }

// A shell command converting all files in one LibreOffice run with a private profile.
inline std::string soffice_convert_command(const std::vector<std::filesystem::path>& files, const std::string& format,
                                           const std::filesystem::path& out, const std::filesystem::path& profile) {
    std::filesystem::create_directories(out);
    std::string cmd = "cd " + peer_quoted(out) + " && soffice -env:UserInstallation=file://" + profile.string() +
                      " --headless --convert-to " + format + " --outdir " + peer_quoted(out);
    for (const auto& f : files) cmd += " " + peer_quoted(f);
    return cmd + " >/dev/null 2>&1";
}

// gnumeric converts one file a run; one shell command runs them all.
inline std::string ssconvert_command(const std::vector<std::filesystem::path>& files, const std::string& export_type,
                                     const std::string& ext, const std::filesystem::path& out) {
    std::filesystem::create_directories(out);
    std::string cmd = "true";
    for (const auto& f : files)
        cmd += "; ssconvert --export-type=" + export_type + " " + peer_quoted(f) + " " +
               peer_quoted(out / (f.stem().string() + "." + ext)) + " >/dev/null 2>&1";
    return cmd;
}

// Runs the commands side by side (each one's parts in order) and waits for all.
inline void run_peer_commands(const std::vector<std::string>& commands) {
    std::string cmd;
    for (const std::string& c : commands) cmd += "(" + c + ") & ";
    run_command(cmd + "wait");
}

// Whether out/<stem>.<ext> exists for every file.
inline bool peer_outputs_exist(const std::vector<std::filesystem::path>& files, const std::filesystem::path& out,
                               const std::string& ext) {
    for (const auto& f : files)
        if (!std::filesystem::exists(out / (f.stem().string() + "." + ext))) return false;
    return true;
}
