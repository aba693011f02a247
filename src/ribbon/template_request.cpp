// template_request.cpp: the Templates tab's click, carried out after its groups.
#include "macros/macro_templates.h"
#include "ribbon/ribbon_tabs.h"

void carry_out_template_request(Workbook& wb, const TemplateRequest& request) {
    run_macro_template(wb, request.name, request.is_python, request.source);
}
