/*
 * Builds the list of font ids to load, searching the output itself to drop repeats.
 */
#include "grid/font_ids.h"

#include <algorithm>

void collect_font_ids_to_load(const std::vector<uint16_t>& used, std::vector<uint16_t>& out) {
    out.clear();
    out.push_back(0);
    out.push_back(1);
    for (uint16_t id : used)
        if (id < FONT_ID_COUNT && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
}
