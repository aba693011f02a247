// colour_tables.h: the fixed colour tables the colour tools and the tab colour menu
// share.
//
// Index:
//   CLASSIC_BASE_COLOURS, classic_palette_shade   the 10 x 6 theme grid
//   STANDARD_COLOURS                              the ten standard colours
#pragma once
#include "model/rgba.h"

extern const Rgba CLASSIC_BASE_COLOURS[10];
// Row 0 the base colour of column 0..9; rows 1..3 tints towards white, 4 and 5
// (and any row above) shades towards black.
Rgba classic_palette_shade(int row, int column);

// #FF0000, #C00000, #FFC000, #FFFF00, #92D050, #00B050, #00B0F0, #0070C0, #002060, #7030A0.
extern const Rgba STANDARD_COLOURS[10];
