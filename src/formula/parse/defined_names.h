// defined_names.h: what the engine makes of a workbook's defined names.
//
// Index:
//   defined_name_reference     the text a simple name stands for
//   expand_defined_names       a formula with its simple names replaced
//   expand_sheet_defined_names every formula of the sheets, noted in named_formulas
//   expand_new_defined_names   formulas written since, before they are evaluated
//   rename_defined_names_sheet, remove_defined_names_sheet
//
// A simple name stands for a constant (number, text, TRUE/FALSE), a cell, a range, or a
// whole column or row of one sheet. A formula using one is evaluated as if that text stood
// in its place, so it depends on those cells like any reference. Other names stay names,
// which the engine cannot evaluate.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/defined_name.h"

#include "model/cell.h"

struct Sheet;
struct Workbook;

std::optional<std::string> defined_name_reference(const DefinedName& name);

// The formula (with or without '=') with every simple name of `sheet_name`'s scope or the
// workbook's replaced; names are matched ignoring ASCII case, a sheet's own name first.
// Absent when the formula names none.
std::optional<std::string> expand_defined_names(std::string_view formula, const std::vector<DefinedName>& names,
                                                std::string_view sheet_name);

// For every formula of every sheet that names a simple name: the expansion is stored and
// the formula as read is kept in the sheet's named_formulas.
void expand_sheet_defined_names(std::vector<Sheet>& sheets, const std::vector<DefinedName>& names);

// The same for formulas written after the names were read (typed, pasted, set by a macro
// or a tool): those of `keys` on one sheet, or of every sheet. A formula that already is
// its expansion is left alone. The recalculation entries call these first.
void expand_new_defined_names(Workbook& wb, uint64_t sheet, const std::vector<CellKey>& keys);
void expand_new_defined_names(Workbook& wb);

// A sheet renamed: scopes and references in the names' texts follow it.
void rename_defined_names_sheet(std::vector<DefinedName>& names, std::string_view old_name, std::string_view new_name);
// A sheet deleted: its own names go, references to it in the other names become #REF!.
void remove_defined_names_sheet(std::vector<DefinedName>& names, std::string_view sheet_name);
