// frame_fonts.h: step 3 of the per-workbook frame: the fonts a tab needs,
// installed only when the set changes.
#pragma once
#include <cstdint>
#include <vector>

struct Workbook;

// The tab's used font ids, then its applied ones not yet among them.
void frame_used_font_ids(const Workbook& wb, std::vector<uint16_t>& used);
// Compares the ids to install for `used` with the process-wide list of the last
// installed ones (under its mutex) and stores them when they differ: true when
// the fonts must be registered again. The GUI context is shared by all tabs,
// and so is this list.
bool take_font_change(const std::vector<uint16_t>& used);
