// formula_cache.h: the workbook's caches of parsed and compiled formulas,
// shared by every cell with the same formula text.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>

struct FormulaParse;    // a parsed formula or its parse failure
struct ProgramEntry;    // a compiled program with its base cell

struct AstCache {
    std::unordered_map<std::string, std::shared_ptr<const FormulaParse>> map;
};

struct ProgramCache {
    std::unordered_map<std::string, std::shared_ptr<const ProgramEntry>> map;
};

struct DependencyGraph;
