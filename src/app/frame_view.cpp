// frame_view.cpp: zoom and start tab of the per-workbook frame (see frame_view.h).
#include "app/frame_view.h"

#include <cmath>
#include <string_view>

#include "platform/environment.h"

float zoom_after_gesture(float factor, float delta) {
    // The negated test also catches NaN, so a zero, negative or NaN delta leaves the factor
    // unchanged.
    if (delta == 1.0f || !(delta > 0)) return factor;
    float z = factor * delta;
    return z < GUI_ZOOM_MIN ? GUI_ZOOM_MIN : z > GUI_ZOOM_MAX ? GUI_ZOOM_MAX : z;
}

static uint16_t percent_of(float factor) {
    double pct = std::round((double)factor * 100.0);
    // NaN lands here too, which keeps the cast below within the range of uint16_t.
    if (!(pct > 0)) return 0;
    if (pct >= 65535.0) return 65535;
    return (uint16_t)pct;
}

float sync_sheet_zoom(Workbook& wb, float factor) {
    if (wb.sheets.empty() || wb.active_sheet >= wb.sheets.size()) return factor;
    Sheet& sheet = wb.sheets[wb.active_sheet];
    // Control runs in two directions. While the same sheet stays active, the factor is stored in
    // the sheet; after a switch, the sheet's stored zoom, held to 10 to 400 percent, replaces the
    // factor.
    if (wb.last_zoomed_sheet == wb.active_sheet) {
        uint16_t pct = percent_of(factor);
        // A sheet without a zoom counts as 100, so it stays unset until the factor really departs
        // from that.
        if (pct != sheet.zoom.value_or(100)) sheet.zoom = pct;
    } else {
        uint16_t p = sheet.zoom.value_or(100);
        p = p < 10 ? 10 : p > 400 ? 400 : p;
        float z = (float)p / 100.0f;
        // Differences within half a percent are ignored: a stored 110 leaves a factor of 1.104
        // alone.
        if (std::fabs(z - factor) > 0.005f) factor = z;
    }
    wb.last_zoomed_sheet = wb.active_sheet;
    return factor;
}

struct StartTabName {
    std::string_view name;
    RibbonTab tab;
};

static constexpr StartTabName START_TAB_NAMES[] = {
    {"file", RIBBON_TAB_FILE},         {"colors", RIBBON_TAB_COLOURS},       {"colours", RIBBON_TAB_COLOURS},
    {"insert", RIBBON_TAB_INSERT},     {"view", RIBBON_TAB_VIEW},            {"formulas", RIBBON_TAB_FORMULAS},
    {"templates", RIBBON_TAB_TEMPLATES}, {"developer", RIBBON_TAB_DEVELOPER}, {"bloomberg", RIBBON_TAB_BLOOMBERG},
};

std::optional<RibbonTab> start_ribbon_tab(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string lower = *value;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    for (const StartTabName& n : START_TAB_NAMES)
        if (lower == n.name) return n.tab;
    // An unrecognised value, the empty one included, selects Home, whereas an unset variable gives
    // none and keeps the current tab.
    return RIBBON_TAB_HOME;
}

void read_start_ribbon_tab(Workbook& wb) {
    if (wb.ribbon_tab_env_read) return;
    // Set before the lookup, so the variable is consulted once per workbook and later tab changes
    // aren't overridden.
    wb.ribbon_tab_env_read = true;
    if (std::optional<RibbonTab> tab = start_ribbon_tab(env_text("QX_RIBBON_TAB"))) wb.ribbon_tab = *tab;
}
