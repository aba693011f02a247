// font_ids.h: which font ids the GUI installs for a workbook's used ones.
#pragma once
#include <cstdint>
#include <vector>

// Number of font ids with a face of their own; higher ids draw as Calibri (0).
inline constexpr uint16_t FONT_ID_COUNT = 15;

// 0 and 1 first, then every used id below 15, each once, in order of
// appearance; written into `out` (its storage reused).
void collect_font_ids_to_load(const std::vector<uint16_t>& used, std::vector<uint16_t>& out);
