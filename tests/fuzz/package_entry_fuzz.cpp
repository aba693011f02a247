// Fuzz target: one file inside a workbook package that another program wrote, replaced by the
// input; the package is then opened as the program opens a file (every entry's reader, the
// layout, the charts) and its tag sheet read. Built once per entry (tests/fuzz/CMakeLists.txt):
// QX_FUZZ_TEMPLATE is the package, QX_FUZZ_ENTRY the entry the input stands for. An entry with
// a reader of its own is also given to that reader directly, which reaches it faster.
//
// Index:
//   template_package   the package, read once
//   direct_readers     the entry's own reader on the input
//   LLVMFuzzerTestOneInput
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "analysis/tags.h"
#include "files/load/open_file.h"
#include "files/package/package_parts.h"
#include "files/package/zip_archive.h"
#include "files/xlsx/read/drawing_anchors.h"
#include "files/xlsx/read/shared_strings.h"
#include "files/xlsx/read/styles_reader.h"
#include "files/xlsx/read/theme_colours.h"
#include "files/xlsx/read/xlsx_sheet_list.h"
#include "model/workbook.h"

namespace {

// ---- template_package ------------------------------------------------------------

const std::shared_ptr<const std::string>& template_package() {
    static std::shared_ptr<const std::string> bytes = [] {
        std::ifstream in(QX_FUZZ_TEMPLATE, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        if (s.str().empty()) {
            std::fprintf(stderr, "fuzz template %s missing\n", QX_FUZZ_TEMPLATE);
            std::abort();
        }
        return std::make_shared<const std::string>(s.str());
    }();
    return bytes;
}

std::string scratch_path() {
    std::string_view t = QX_FUZZ_TEMPLATE;
    std::string ext(t.substr(t.rfind('.')));
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qx_fuzz_" + std::to_string(getpid()) + ext;
}

// ---- direct_readers --------------------------------------------------------------

void read_entry_directly(std::string_view entry, std::string_view text) {
    if (entry == "xl/sharedStrings.xml") parse_shared_strings(text, default_theme_colours());
    else if (entry == "xl/styles.xml") parse_styles_xml(text, default_theme_colours());
    else if (entry == "xl/theme/theme1.xml") parse_theme_colours(text);
    else if (entry == "xl/workbook.xml") parse_workbook_sheets(text);
    else if (entry.ends_with(".rels")) {
        parse_package_relationships(text);
        parse_workbook_rels(text);
        find_drawing_relationship_target(text);
    } else if (entry.starts_with("xl/drawings/drawing")) parse_drawing_anchors(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view entry = QX_FUZZ_ENTRY;
    std::string text(reinterpret_cast<const char*>(data), size);
    read_entry_directly(entry, text);

    std::string error;
    std::unique_ptr<ZipReader> source = zip_open_bytes(template_package(), &error);
    if (!source) std::abort();
    ZipWriter w;
    bool replaced = false;
    for (uint64_t i = 0; i < zip_entry_count(*source); i++) {
        if (zip_entry_name(*source, i) == entry) {
            zip_writer_add(w, std::string(entry), text);
            replaced = true;
        } else {
            zip_writer_add_raw(w, *source, i);
        }
    }
    if (!replaced) zip_writer_add(w, std::string(entry), text);
    std::string archive;
    if (!zip_writer_finish(w, archive, &error)) std::abort();

    static const std::string path = scratch_path();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(archive.data(), (std::streamsize)archive.size());
    }
    {
        Workbook wb = new_workbook_record();
        open_file(wb, path);
    }
    std::vector<CellTag> tags;
    read_cell_tags(path, tags, error);
    return 0;
}
