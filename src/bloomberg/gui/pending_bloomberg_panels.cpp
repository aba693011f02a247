// pending_bloomberg_panels.cpp: stand-ins for the two windows' contents until they
// are built; they draw nothing. Delete each when its real one lands.
#include "bloomberg/gui/bloomberg_panels.h"
#include "platform/stand_in_log.h"

void bbg_function_builder(GuiHost&, FunctionBuilderState&, bool, const std::optional<BloombergResult>&,
                          const std::optional<BloombergResult>&, bool, std::string_view, BuilderPanelReport&) {
    note_stand_in_call("bbg_function_builder");
}
