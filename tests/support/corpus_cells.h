// corpus_cells.h: formulas of the reference workbooks, recomputed and compared with the
// results their authoring program stored. The cells are read out by openpyxl
// (tests/formula/dump_corpus_cells.py), so these checks judge the functions, not our reader.
//
//   std::vector<CorpusCell> cells;
//   if (!dump_corpus_cells(cells)) GTEST_SKIP() << ...;
//   check_corpus_formulas(cells, std::regex("\\bSUM\\("), differences, different_files);
#pragma once
#include <cstddef>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "formula/eval/value.h"
#include "model/workbook.h"

// A field of the dumpers' tab-separated output with its \t, \n and \\ escapes undone.
std::string unescape_corpus_field(const std::string& s);

struct CorpusCell {
    std::string file, sheet, cell, kind, content, cached_kind, cached;
};

// Every cell of every .xlsx in the corpus folder; false (with the reason) only when openpyxl
// is missing. A missing corpus or a failed dump fails the calling test.
bool dump_corpus_cells(std::vector<CorpusCell>& out, std::string& why_not);

// The cell as a loaded file holds it: a formula with its stored result, or a plain value.
void put_corpus_cell(Workbook& wb, const CorpusCell& c);
bool corpus_result_agrees(const Value& ours, const CorpusCell& c);
// Whether a formula parses and names only served functions.
bool corpus_formula_computable(const std::string& formula);

struct CorpusTally {
    size_t checked = 0, unsupported = 0;
};

// Evaluates every formula cell matching `ours` (one workbook per file, sheets in file
// order) and expects the stored result, except at the listed cells ("file!sheet!cell",
// which must then differ) and in the listed files (not checked).
CorpusTally check_corpus_formulas(const std::vector<CorpusCell>& cells, const std::regex& ours,
                                  const std::map<std::string, const char*>& expected_differences,
                                  const std::map<std::string, const char*>& expected_different_files);
