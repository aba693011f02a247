// shared_strings.h: the rich-text runs of xl/sharedStrings.xml.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/xlsx/read/theme_colours.h"
#include "model/rich_text_run.h"
#include "model/sheet.h"

// Shared-string index to the string's runs; only strings with run properties appear.
using RichStrings = std::unordered_map<uint64_t, RichTextRuns>;

// Never fails: a fault ends the reading and keeps the strings completed before it.
RichStrings parse_shared_strings(std::string_view text, const ThemeColours& theme);
// Applies one child element of rPr to a run.
void parse_run_property(std::string_view local_name, const XmlStartTag& tag, RichTextRun& run, const ThemeColours& theme);
