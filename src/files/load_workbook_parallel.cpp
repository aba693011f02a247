// load_workbook_parallel.cpp: the parallel values road (not built yet: always the general road).
#include "files/load_workbook_parallel.h"

std::optional<std::vector<Sheet>> load_xlsx_values_parallel(const std::filesystem::path&, bool) { return std::nullopt; }
