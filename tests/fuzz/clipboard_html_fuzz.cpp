// Fuzz target: the HTML table another program put on the clipboard, read and pasted.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "files/clipboard/html_table.h"
#include "files/clipboard/paste.h"
#include "model/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view html(reinterpret_cast<const char*>(data), size);
    if (std::optional<ClipboardTable> t = parse_html_table(html)) {
        Workbook wb = new_workbook_record();
        new_workbook(wb);
        paste_clipboard_table(wb, html);
    }
    return 0;
}
