// xlsx_reader_threads.cpp: the parallel xlsx open and reader cloning.
#include "files/load/xlsx_reader_threads.h"

#include <pthread.h>

#include <thread>

#include "files/load/load_stages.h"
#include "files/load/load_trace.h"
#include "files/package/ooxml_helpers.h"
#include "files/package/package_parts.h"
#include "platform/clock.h"

// Opens an .xlsx with two threads and makes further readers from an opened one. One thread reads
// the shared strings from its own archive reader while the calling thread reads styles,
// relationships and the workbook from another, so the two share no archive state. The results meet
// after the join, and a fault on either side gives an empty optional, which sends the caller to
// the general road. Clones then let several threads read sheets without parsing the workbook
// again.
std::optional<std::vector<std::string>> read_shared_strings_thread(std::unique_ptr<ZipReader> archive, bool tracing) {
    StageScope stage(STAGE_PATH_VALUES, LOAD_STAGE_SHARED_STRINGS);
    const uint64_t t0 = monotonic_ns();
    std::vector<std::string> strings;
    std::string error;
    bool ok = archive && read_xlsx_shared_strings(*archive, find_package_parts(*archive).shared_strings, strings, error);
    if (tracing) write_trace_line("[open] shared strings: ", t0);
    if (!ok) return std::nullopt;
    return strings;
}

// A part read whole: Absent when the archive has no such entry, Failed when it
// cannot be inflated or is not UTF-8.
enum class WholePart : uint8_t { Ok, Absent, Failed };

// Writes `out` only on Ok. The caller reuses one string for several parts, so after Absent or
// Failed it still holds the part read before and must not be parsed.
static WholePart read_whole_part(ZipReader& z, std::string_view name, std::string& out) {
    if (zip_find(z, name) < 0) return WholePart::Absent;
    std::optional<std::string> text = read_zip_part_string(z, name);
    if (!text) return WholePart::Failed;
    out = std::move(*text);
    return WholePart::Ok;
}

static bool read_base_parts(XlsxReaderState& state, bool tracing) {
    ZipReader& z = *state.archive;
    const uint64_t t1 = monotonic_ns();
    const PackageParts parts = find_package_parts(z);
    std::string text;
    {
        StageScope stage(LOAD_STAGE_STYLES);
        WholePart styles = read_whole_part(z, parts.styles, text);
        if (styles == WholePart::Failed) return false;
        // A package without a styles part is accepted and leaves the format kinds as they were; a
        // part that is there but cannot be read or parsed fails the open.
        if (styles == WholePart::Ok && !read_xlsx_cell_format_kinds(text, true, state.cell_format_kinds)) return false;
    }
    if (tracing) write_trace_line("[open] styles: ", t1);

    const uint64_t t2 = monotonic_ns();
    // Stricter than for styles: here Absent fails as well as Failed.
    if (read_whole_part(z, parts.workbook_rels, text) != WholePart::Ok) return false;
    RelationshipMap rels;
    if (!read_xlsx_relationships(text, true, rels)) return false;  // a malformed part sends the file to the general road
    WholePart workbook = read_whole_part(z, parts.workbook, text);
    if (workbook == WholePart::Failed) return false;
    std::string error;
    if (workbook == WholePart::Ok && !read_xlsx_sheet_list(text, parts, true, state, error)) return false;
    if (tracing) write_trace_line("[open] rels+workbook: ", t2);
    return true;
}

std::optional<XlsxReaderState> open_xlsx_reader_parallel_sst(std::unique_ptr<ZipReader> reader_archive,
                                                            std::unique_ptr<ZipReader> sst_archive, bool tracing) {
    if (!reader_archive || !sst_archive) return std::nullopt;
    std::optional<std::vector<std::string>> strings;
    bool thread_ended_normally = false;
    std::thread sst;
    try {
        // The thread writes `strings` and the flag by reference without a lock. That holds because
        // this function reads them only after the join and does not return before it.
        sst = std::thread([&strings, &thread_ended_normally, archive = std::move(sst_archive), tracing]() mutable {
            pthread_setname_np(pthread_self(), "qx-sst");
            try {
                strings = read_shared_strings_thread(std::move(archive), tracing);
                // Set last, so it stays false when the read throws. The exception is swallowed
                // here because one that leaves a thread's function ends the process.
                thread_ended_normally = true;
            } catch (...) {
            }
        });
    } catch (...) {
        return std::nullopt;  // no thread: the caller takes the general road
    }
    XlsxReaderState state;
    state.archive = std::move(reader_archive);
    bool ok = false;
    // An exception must not leave this function while the thread is running: destroying a
    // std::thread that has not been joined ends the process. It is turned into a plain failure, so
    // the join below is always reached.
    try {
        ok = read_base_parts(state, tracing);
    } catch (...) {
        ok = false;
    }
    {
        StageScope wait(LOAD_STAGE_WAIT);
        sst.join();
    }
    if (!ok || !thread_ended_normally || !strings) return std::nullopt;
    // The table becomes const before it is shared, so clones on other threads can read it without
    // a lock.
    state.shared_strings = std::make_shared<const std::vector<std::string>>(std::move(*strings));
    return state;
}

std::optional<XlsxReaderState> clone_xlsx_reader(const XlsxReaderState& opened, std::shared_ptr<const std::string> bytes) {
    std::string error;
    std::unique_ptr<ZipReader> archive = zip_open_bytes(std::move(bytes), &error);
    if (!archive) return std::nullopt;
    // Fields are copied one by one, and a field not named here keeps its default in the clone. One
    // added to XlsxReaderState that a sheet read depends on has to be added here too.
    XlsxReaderState clone;
    clone.archive = std::move(archive);
    clone.shared_strings = opened.shared_strings;
    clone.cell_format_kinds = opened.cell_format_kinds;
    clone.date1904 = opened.date1904;
    clone.sheets = opened.sheets;
    clone.sheet_metadata = opened.sheet_metadata;
    clone.sheet_places = opened.sheet_places;
    clone.defined_names = opened.defined_names;
    clone.stop = opened.stop;
    return clone;
}
