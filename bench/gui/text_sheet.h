// text_sheet.h: a sheet of text-heavy rows shared by the grid benchmarks.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "model/rich_text_run.h"
#include "model/workbook.h"

// Each row: a long text spilling over two empty columns, a wrapped paragraph, a rich
// string of three runs (bold, red italic, larger underlined), a long number and a
// date-like text; rows of 44 px so that the wrapped cell shows two lines.
inline void text_cells(Workbook& wb) {
    if (wb.sheets.empty()) new_workbook(wb);
    Sheet& s = wb.sheets[0];
    s = new_sheet("Text", 20000, 12);
    s.default_row_height = 44;
    std::vector<CellFormat> table(2);
    table[1].wrap_text = true;
    s.cell_formats = std::make_shared<const std::vector<CellFormat>>(table);
    auto runs = std::make_shared<std::vector<RichTextRun>>(3);
    (*runs)[0].text = "Quarter ";
    (*runs)[0].bold = true;
    (*runs)[1].text = "ahead of plan ";
    (*runs)[1].italic = true;
    (*runs)[1].colour = Rgba{200, 30, 30, 255};
    (*runs)[2].text = "by 4%";
    (*runs)[2].font_size = 18;
    (*runs)[2].underline = true;
    RichTextRuns shared = runs;
    std::string rich_text = "Quarter ahead of plan by 4%";
    for (uint32_t r = 0; r < 20000; ++r) {
        std::string n = std::to_string(r);
        s.grid[r][0] = Cell::make_text("Row " + n + ": a long note that runs on over the empty cells beside it");
        s.grid[r][3] = Cell::make_text("Wrapped paragraph " + n + " with enough words to need a second line");
        s.format_runs.row_index.push_back(FormatRowIndex{r, uint32_t(s.format_runs.runs.size())});
        s.format_runs.runs.push_back(FormatRun{r, 3, 3, 1});
        s.grid[r][4] = Cell::make_text(rich_text);
        s.rich_text[CellKey{r, 4}] = shared;
        s.grid[r][5] = Cell::make_number(double(r) / 7.0 + 1e6);
        s.grid[r][6] = Cell::make_text("2026-12-" + std::to_string(1 + r % 28));
    }
    s.generation++;
    wb.selection = Selection{0, 0, 0, 0};
}

