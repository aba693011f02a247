// worksheet_limits.h: the size of a worksheet in the files we read and write.
//
// Positions at or past these limits (worksheet coordinates, the origin included) are
// ignored or refused by every reader, writer and spill; counts against them are 64-bit.
#pragma once
#include <cstdint>

constexpr uint64_t WORKSHEET_ROWS = 1048576;
constexpr uint64_t WORKSHEET_COLUMNS = 16384;
