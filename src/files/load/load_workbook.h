// load_workbook.h: loading a workbook package into a Workbook.
//
// Index:
//   load_workbook                 the load roads; failures go to the error notice
//   parse_auto_calc_frames        QX_AUTO_CALC's value to a frame count
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "files/load/reader_range.h"
#include "files/load/sheet_from_range.h"
#include "model/workbook.h"

struct LoadProgress;  // files/load/load_progress.h

// Reached through open_file, which has already emptied the undo stacks and caches.
// `progress` (when given) gets the load's steps as it passes them.
void load_workbook(Workbook& wb, const std::filesystem::path& path, LoadProgress* progress = nullptr);

// An optional "+" then decimal digits fitting 32 bits; anything else (unset included) gives 0.
uint32_t parse_auto_calc_frames(const std::optional<std::string>& value);
