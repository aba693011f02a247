// pending_templates.cpp: stand-in until the Templates tab is built. Delete this
// file when the real carry_out_template_request lands.
#include "platform/stand_in_log.h"
#include "ribbon/ribbon_tabs.h"

void carry_out_template_request(Workbook&, const TemplateRequest&) { note_stand_in_call("carry_out_template_request"); }
