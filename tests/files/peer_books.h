// peer_books.h: the .xlsx books the reader tests compare with, and their conversion
// by other spreadsheet programs.
//
//   std::vector<std::filesystem::path> books = write_peer_source_books(dir / "src");
//   run_cached_peer_jobs({soffice_job(books, "ods", dir / "lo"),
//                         ssconvert_job(books, "Gnumeric_OpenCalc:odf", "ods", dir / "gn")});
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
#include "support/peer_cache.h"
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

// The two books openpyxl writes, into dir. They hold the time of writing, so they are written
// once per build tree (per script, Python and openpyxl version) and copied from there: the
// conversions of them that peer_cache.h keeps are then found again. False without openpyxl.
inline bool write_openpyxl_sample_books(const std::filesystem::path& dir) {
    std::string version;
    if (run_command("python3 -c 'import openpyxl; print(openpyxl.__version__)' 2>/dev/null", &version) != 0) return false;
    const std::string script = std::string(QX_SOURCE_DIR) + "/tests/files/peers/openpyxl_write_sample.py";
    uint64_t h = peer_fnv1a(1469598103934665603ull, read_file_text(script));
    h = peer_fnv1a(h, version + peer_program_stamp("python3"));
    const std::filesystem::path cache = peer_cache_dir();
    const std::string name = "openpyxl_" + std::to_string(h);
    const std::filesystem::path kept = cache / name;
    const char* const files[] = {"openpyxl_1900.xlsx", "openpyxl_1904.xlsx"};
    PeerCacheLock lock(cache / (name + ".lock"));
    std::error_code ec;
    if (!std::filesystem::exists(kept / files[1])) {
        // Written beside the cache, then renamed: a reader sees both books or neither.
        const std::filesystem::path part = cache / (name + ".part" + std::to_string(getpid()));
        std::filesystem::remove_all(part, ec);
        std::filesystem::create_directories(part, ec);
        if (run_command("python3 " + script + " '" + part.string() + "'") != 0) {
            std::filesystem::remove_all(part, ec);
            return false;
        }
        std::filesystem::remove_all(kept, ec);
        std::filesystem::rename(part, kept, ec);
        if (ec) return false;
    }
    for (const char* f : files) {
        std::filesystem::copy_file(kept / f, dir / f, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return false;
    }
    return true;
}

inline std::vector<std::filesystem::path> write_peer_source_books(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> books = peer_corpus_files();
    if (write_openpyxl_sample_books(dir)) {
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

// The same conversions as jobs whose outputs the build tree keeps (peer_cache.h).
inline PeerJob soffice_job(const std::vector<std::filesystem::path>& files, const std::string& format,
                           const std::filesystem::path& out) {
    return {"soffice --convert-to " + format, format, files, out,
            [format](const std::vector<std::filesystem::path>& missing, const std::filesystem::path& to) {
                return soffice_convert_command(missing, format, to, to / "profile");
            },
            "soffice"};
}

inline PeerJob ssconvert_job(const std::vector<std::filesystem::path>& files, const std::string& export_type,
                             const std::string& ext, const std::filesystem::path& out) {
    return {"ssconvert --export-type=" + export_type, ext, files, out,
            [export_type, ext](const std::vector<std::filesystem::path>& missing, const std::filesystem::path& to) {
                return ssconvert_command(missing, export_type, ext, to);
            },
            "ssconvert"};
}

// Whether out/<stem>.<ext> exists for every file.
inline bool peer_outputs_exist(const std::vector<std::filesystem::path>& files, const std::filesystem::path& out,
                               const std::string& ext) {
    for (const auto& f : files)
        if (!std::filesystem::exists(out / (f.stem().string() + "." + ext))) return false;
    return true;
}
