// defined_name.h: the workbook's defined names, as a file gave them.
//
// Index:
//   DefinedName
//   NamedFormula
#pragma once
#include <string>

#include "model/cell.h"

// A name of the workbook (empty scope) or of one sheet (the sheet's name). The text
// is what the name stands for, without a leading '=' and without function prefixes.
struct DefinedName {
    std::string name;
    std::string scope;
    std::string text;
    bool hidden = false;
};

// A formula whose names the engine sees as the references they stand for: the stored
// formula is `expanded`; while it still is, the cell shows and saves `written`.
struct NamedFormula {
    SharedText expanded;
    SharedText written;
};
