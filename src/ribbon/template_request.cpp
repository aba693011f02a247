// template_request.cpp: the Templates tab's click, carried out after its groups.
#include "macros/macro_templates.h"
#include "model/workbook.h"
#include "ribbon/ribbon_tabs.h"
#include "ribbon/sheet_commands.h"

void carry_out_template_request(Workbook& wb, const TemplateRequest& request) {
    // A model writes its fixed cells: on a sheet that holds the user's data it builds
    // into a new sheet named after it instead.
    if (!request.is_python && wb.active_sheet < wb.sheets.size() && sheet_holds_cells(wb.sheets[wb.active_sheet]))
        add_named_sheet(wb, request.name);
    run_macro_template(wb, request.name, request.is_python, request.source);
}
