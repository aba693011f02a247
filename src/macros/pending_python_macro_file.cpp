// pending_python_macro_file.cpp: stand-in until the Python macro runner is
// built; it reports that Python macros are not available. Delete this file
// when the runner's run_python_macro_file lands.
#include "macros/python_macro_file.h"

#include "model/workbook.h"

void run_python_macro_file(Workbook& wb, const std::filesystem::path&) {
    wb.error_notice = "Python macros are not available yet";
}
