// bloomberg_windows_state.h: what the field-search window and the function builder
// keep between frames (the records only: the market-data library acts on them).
// Texts stay as typed; they are trimmed where they are used.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FieldSearchState {
    bool open = false;
    bool hide_empty = false;                  // "Hide fields with no data"
    std::string search_text;                  // the keyword box
    std::string security;                     // the preview security
    std::string last_security;                // trimmed security of the previous frame
    std::optional<std::string> search_query;  // last submitted search, trimmed, never empty
};

enum class BuilderMode : uint8_t { DataPoint = 0, History = 1 };

struct BuilderProblem {
    uint32_t row = 0, col = 0;  // grid indexes of the active sheet
    std::string text;
    std::string cell;           // its worksheet address (the sheet's origin added), as listed
};

struct BuilderScan {
    uint32_t formula_count = 0;
    std::vector<BuilderProblem> problems;  // sorted by cell
};

struct FunctionBuilderState {
    bool open = false;
    BuilderMode mode = BuilderMode::DataPoint;
    std::string security, field, start, end, periodicity;
    std::string search_text;                  // the "Find field" box
    std::optional<std::string> search_query;  // last submitted search, trimmed, never empty
    std::string last_security, last_field;    // trimmed (field upper-cased) texts of the previous frame
    std::optional<BuilderScan> scan;          // the last "Check sheet"
};
