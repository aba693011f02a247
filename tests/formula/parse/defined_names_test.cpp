// Defined names the engine evaluates: which ones stand for a reference, how formulas
// read with them, and what sheet renames and deletions do to them.
#include <gtest/gtest.h>

#include "formula/calc/recalc.h"
#include "formula/parse/defined_names.h"
#include "model/format/display_text.h"
#include "model/workbook.h"

// Each text goes into a workbook-wide name and comes back as the text to put in a formula. A
// single-sheet cell, range, whole column or whole row keeps its anchors and quotes, a leading "="
// is dropped, and a constant passes too. The negative number gains parentheses, so that its sign
// stays with it: 2-N reads as 2-(-3).
TEST(DefinedNames, SimpleNamesStandForTheirReference) {
    struct Case {
        const char* text;
        const char* reference;  // null: not one the engine evaluates
    } cases[] = {
        {"Sheet1!$B$2:$B$5", "Sheet1!$B$2:$B$5"},
        {"'Data Sheet'!$C:$C", "'Data Sheet'!$C:$C"},
        {"Data!$2:$2", "Data!$2:$2"},
        {"Sheet1!$A$1", "Sheet1!$A$1"},
        {"=Sheet1!A1", "Sheet1!A1"},
        {"0.25", "0.25"},
        {"-3", "(-3)"},
        {"\"hello\"", "\"hello\""},
        {"TRUE", "TRUE"},
        {"Sheet1!$A$1:Sheet2!$B$2", nullptr},
        {"OFFSET(Sheet1!$B$2,1,0)", nullptr},
        {"Sheet1!$A$1+1", nullptr},
        {"#REF!", nullptr},
        {"[1]Other!$A$1", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // The fields are name, scope, text and the hidden flag; an empty scope makes the name
        // workbook-wide.
        std::optional<std::string> got = defined_name_reference(DefinedName{"N", "", c.text, false});
        if (c.reference) EXPECT_EQ(got, std::string(c.reference)) << c.text;
        else EXPECT_EQ(got, std::nullopt) << c.text;
    }
}

// Names match without regard to case, and a name scoped to the formula's sheet wins over a
// workbook-wide one. So Local on Other, or on "other", becomes Other!$A$1, while on Data it
// becomes Data!$Z$1.
TEST(DefinedNames, FormulasReadWithTheReferencesInPlace) {
    const std::vector<DefinedName> names = {
        {"RevRange", "", "Data!$B$2:$B$5", false},
        {"Rate", "", "0.25", false},
        {"Local", "Other", "Other!$A$1", false},
        {"Local", "", "Data!$Z$1", false},
        {"Moving", "", "OFFSET(Data!$B$2,1,0)", false},
    };
    // The unchanged cases hold a name's letters where they are not the name: in a text literal, as
    // a sheet prefix, inside a longer name, behind a sheet prefix or "$", or called like a
    // function. Moving is a real name, but its OFFSET text stands for no reference.
    struct Case {
        const char* formula;
        const char* sheet;
        const char* expanded;  // null: unchanged
    } cases[] = {
        {"=SUM(RevRange)", "Data", "=SUM(Data!$B$2:$B$5)"},
        {"=revrange*RATE+1", "Data", "=Data!$B$2:$B$5*0.25+1"},
        {"=Local*2", "Other", "=Other!$A$1*2"},
        {"=Local*2", "Data", "=Data!$Z$1*2"},
        {"=LOCAL", "other", "=Other!$A$1"},
        {"=Moving", "Data", nullptr},
        {"=\"RevRange\"&'RevRange'!A1&RevRange2&Rate.x&Data!Rate", "Data", nullptr},
        {"=Rate(1,2)", "Data", nullptr},
        {"=$Rate", "Data", nullptr},
        {"=A1+B2", "Data", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<std::string> got = expand_defined_names(c.formula, names, c.sheet);
        if (c.expanded) EXPECT_EQ(got, std::string(c.expanded)) << c.formula;
        else EXPECT_EQ(got, std::nullopt) << c.formula;
    }
}

TEST(DefinedNames, SheetRenamesAndDeletionsReachTheNames) {
    std::vector<DefinedName> names = {
        {"A", "", "Data!$B$2:$B$5", false},
        {"B", "Data", "'Data'!$A$1", true},
        {"C", "", "Other!$A$1", false},
        {"D", "Other", "Data!$C$1", false},
        {"E", "", "0.5", false},
    };
    // The old name is matched without regard to case, bare or quoted, in both text and scope. The
    // new one has a space, so the texts gain quotes while the scope holds it plain.
    rename_defined_names_sheet(names, "data", "Q1 Data");
    EXPECT_EQ(names[0].text, "'Q1 Data'!$B$2:$B$5");
    EXPECT_EQ(names[1].scope, "Q1 Data");
    EXPECT_EQ(names[1].text, "'Q1 Data'!$A$1");
    EXPECT_TRUE(names[1].hidden);
    EXPECT_EQ(names[2].text, "Other!$A$1");
    EXPECT_EQ(names[3].scope, "Other");
    EXPECT_EQ(names[4].text, "0.5");

    // Removing B moves the later names down one: C is now at index 1, D at 2 and E at 3. A and D
    // pointed at the deleted sheet without being scoped to it, so they stay with their whole text
    // replaced.
    remove_defined_names_sheet(names, "Q1 DATA");
    ASSERT_EQ(names.size(), 4u);  // B, scoped to the deleted sheet, is gone
    EXPECT_EQ(names[0].name, "A");
    EXPECT_EQ(names[0].text, "#REF!");
    EXPECT_EQ(names[1].text, "Other!$A$1");
    EXPECT_EQ(names[2].text, "#REF!");
    EXPECT_EQ(names[3].text, "0.5");
    EXPECT_EQ(defined_name_reference(names[0]), std::nullopt);
}

// A formula typed, pasted or set by a macro after the names were read evaluates at once,
// whichever recalculation follows the edit, and keeps showing the text as written.
TEST(DefinedNames, FormulasWrittenLaterEvaluateAtOnce) {
    struct Path {
        const char* name;
        void (*recalc)(Workbook&);
    } paths[] = {
        {"formula bar", [](Workbook& wb) { recalc_incremental(wb, 0, {CellKey{0, 2}, CellKey{1, 2}}); }},
        {"paste", [](Workbook& wb) { recalc_edited_range(wb, 0, 0, 2, 1, 2); }},
        {"macro", [](Workbook& wb) { recalc_all_sheets_keeping(wb, std::vector<CellKeySet>(wb.sheets.size())); }},
        {"insert", [](Workbook& wb) { recalc_sheet_full(wb, 0); }},
        {"F9 in manual mode",
         [](Workbook& wb) {
             // The flag stays set on the workbook after this path returns, and the later edit
             // checks it to know that a full recalculation must follow.
             wb.manual_calculation = true;
             recalc_edited_range(wb, 0, 0, 2, 1, 2);
             recalc_all_sheets(wb);
         }},
    };
    for (const Path& p : paths) {
        Workbook wb;
        wb.sheets.push_back(new_sheet("Data", 4, 3));
        wb.sheets.push_back(new_sheet("Other", 1, 1));
        wb.defined_names = {{"RevRange", "", "Data!$A$1:$A$3", false}, {"Rate", "Data", "Other!$A$1", false}};
        for (uint64_t r = 0; r < 3; ++r) set_cell_from_input(wb.sheets[0], r, 0, std::to_string(r + 1));
        set_cell_from_input(wb.sheets[1], 0, 0, "10");
        // The values are calculated before the formulas exist, so the path under test is the first
        // recalculation that meets them.
        recalc_all_sheets(wb);
        set_cell_from_input(wb.sheets[0], 0, 2, "=SUM(RevRange)");
        set_cell_from_input(wb.sheets[0], 1, 2, "=rate*2");
        p.recalc(wb);
        // 1+2+3 gives 6, and Other's 10 doubled gives 20; lower-case rate finds Rate.
        EXPECT_EQ(cell_display_text(cell_at(wb.sheets[0], 0, 2)), "6") << p.name;
        EXPECT_EQ(cell_display_text(cell_at(wb.sheets[0], 1, 2)), "20") << p.name;
        EXPECT_EQ(cell_input_text(wb.sheets[0], 0, 2), "=SUM(RevRange)") << p.name;
        EXPECT_EQ(cell_input_text(wb.sheets[0], 1, 2), "=rate*2") << p.name;
        // It follows the cells of its name like any reference.
        set_cell_from_input(wb.sheets[0], 2, 0, "30");
        // The edited range is A3 alone, so C1 must be reached through its dependency on the name's
        // range: 1+2+30 gives 33.
        recalc_edited_range(wb, 0, 2, 0, 2, 0);
        if (wb.manual_calculation) recalc_all_sheets(wb);
        EXPECT_EQ(cell_display_text(cell_at(wb.sheets[0], 0, 2)), "33") << p.name;
    }
}
