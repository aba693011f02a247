// sheet_commands.h: what the sheet tab bar asks for, carried out on the workbook:
// switch, add, insert, copy, delete, hide, unhide, colour and rename a sheet. Sheet
// commands record no undo entries; the entries already recorded follow their sheet.
//
// Index:
//   SheetTabRequests, apply_sheet_tab_requests
//   delete_sheet_question_text, delete_sheet_now   the question before a sheet with cells goes
//   sheet_holds_cells, add_named_sheet
//   free_sheet_name, copy_sheet_name          "Sheet{}" and "{} ({})"
//   SheetNameCheck, check_sheet_name, commit_sheet_rename
//   mix_tab_colour                            an inactive tab's fill
//   TAB_EXTRA_COLOURS
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/rgba.h"

struct Sheet;
struct Workbook;

// One frame's requests; several may come together and apply in the order below.
struct SheetTabRequests {
    std::optional<uint64_t> activate;
    std::optional<std::pair<uint64_t, std::optional<Rgba>>> tab_colour;
    bool add = false;
    std::optional<uint64_t> insert, copy, remove, hide, unhide, rename;
};

inline constexpr const char* k_sheet_python_running_status =
    "Wait for the Python macro to finish before adding or removing sheets.";

// Activate, tab colour, add, insert, copy, delete, hide, unhide, rename. Indexes past
// the sheets are ignored; insert, copy and delete are refused while a Python macro
// runs (its results go back by sheet index).
// A delete of a sheet that holds any cell is not carried out: its index comes back, for
// the question "Delete sheet '{}'? This cannot be undone." (delete_sheet_now on Delete).
std::optional<uint64_t> apply_sheet_tab_requests(Workbook& wb, const SheetTabRequests& requests);

// The question's text for the sheet, and the deletion once it was answered "Delete"
// (refused as a direct delete would be: the last visible sheet, a running macro).
std::string delete_sheet_question_text(std::string_view name);
bool delete_sheet_now(Workbook& wb, uint64_t index);

// Whether the sheet holds any cell or formula.
bool sheet_holds_cells(const Sheet& sheet);
// Appends a sheet named after `base` and makes it the active one: characters a sheet name
// may not hold become "-", the name is cut to 31 characters, a taken one gets " (n)".
void add_named_sheet(Workbook& wb, std::string_view base);

// "Sheet{n}" with the smallest n >= 1 no sheet has (ASCII case ignored).
std::string free_sheet_name(const std::vector<Sheet>& sheets);
// "{source} ({n})" with the smallest n >= 2 no sheet has (ASCII case ignored), the
// source name cut so that the whole stays within 31 characters.
std::string copy_sheet_name(const std::vector<Sheet>& sheets, std::string_view source);

inline constexpr const char* k_sheet_name_taken = "A sheet with that name already exists.";
inline constexpr const char* k_sheet_name_refused =
    "Sheet names can't contain : \\ / ? * [ ] or be longer than 31 characters.";

struct SheetNameCheck {
    std::string name;                // trimmed of Unicode white space
    bool valid = false;
    const char* message = nullptr;   // shown in red; none for an empty name
};
// A name for sheet `index`: not empty, no other sheet's (ASCII case ignored), no
// control characters nor : \ / ? * [ ], at most 31 characters, no apostrophe at
// either end — so that the saved file keeps it as it is.
SheetNameCheck check_sheet_name(const std::vector<Sheet>& sheets, uint64_t index, std::string_view text);

// Renames sheet `index` when the name checks out, rewriting every formula that names
// the old sheet so it names the new one, then recalculating; false when nothing changed.
bool commit_sheet_rename(Workbook& wb, uint64_t index, std::string_view text);

// 0.45 x tab + 0.55 x background per channel, rounded half away from zero; opaque.
Rgba mix_tab_colour(Rgba tab, Rgba background);

// The tab colour menu's three further rows of ten.
extern const Rgba TAB_EXTRA_COLOURS[30];
