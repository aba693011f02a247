// ptg_decompiler.h: parsed-formula tokens of .xls (BIFF8) and .xlsb (BIFF12)
// workbooks to the A1 formula text an .xlsx cell holds.
//
// A formula is a token array in postfix order (rgce) plus the extra data some
// tokens keep after it (rgcb: array constants, the column of a PtgExp in BIFF12,
// the areas of a PtgMemArea). Grammar of a token:
//   token   := id:u8 body             the body's length follows from the id and version
//   operand := Ref | Area | Ref3d | Area3d | RefN | AreaN | *Err | Name | NameX
//            | Int | Num | Str | Bool | Err | MissArg | Array
//   operator:= Add ... Ne (binary), Uplus Uminus Percent (unary), Paren,
//              Isect " " Union "," Range ":"
//   call    := Func iftab (fixed arity from the table) | FuncVar argc iftab
//   attr    := Attr grbit ...         Sum renders SUM(x); Space adds white space;
//                                     If, Choose, Goto, Semi, Baxcel are jumps and flags
//   mem     := MemArea | MemErr | MemNoMem | MemFunc   headers of a sub-expression
//   Exp/Tbl := the cell belongs to a shared formula, an array or a data table
//
// Index:
//   BiffVersion, BiffSupBook, BiffExternSheet, BiffFormulaContext
//   biff_function_name_and_arity   the file format's own function numbers
//   biff_error_text                error code -> "#DIV/0!" ...
//   BiffFormulaKind, biff_formula_kind   plain formula, or a PtgExp / PtgTbl pointer
//   decompile_biff_formula
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class BiffVersion : uint8_t { Biff8 = 0, Biff12 };

// One workbook a formula can point into: this one, an add-in or another file.
struct BiffSupBook {
    bool self = false;
    std::string file;                  // another workbook's name
    std::vector<std::string> sheets;   // another workbook's sheet names
    std::vector<std::string> names;    // its external names, 1-based in PtgNameX
};

// An entry of the external-sheet table: a supbook and a range of its sheets.
struct BiffExternSheet {
    uint32_t supbook = 0;
    int32_t first = 0, last = 0;  // negative: no sheet (a deleted one, or the workbook itself)
};

struct BiffFormulaContext {
    BiffVersion version = BiffVersion::Biff8;
    std::vector<std::string> sheet_names;       // this workbook's, in order
    std::vector<BiffExternSheet> extern_sheets;
    std::vector<BiffSupBook> supbooks;
    std::vector<std::string> names;             // defined names, 1-based in PtgName
    // BIFF12 keeps the sheets of an external-sheet entry as indexes into the
    // workbook's sheets when the supbook is this workbook: true for both here.
};

// Name and argument count of a built-in function number (-1: variable); none for an
// unknown number.
struct BiffFunction {
    std::string_view name;
    int8_t arity = -1;
};
std::optional<BiffFunction> biff_function(BiffVersion version, uint16_t number);

// "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA";
// none for other codes.
std::optional<std::string_view> biff_error_text(uint8_t code);

enum class BiffFormulaKind : uint8_t { Plain = 0, Shared, Table };

// A formula of a lone PtgExp points at the anchor of a shared formula or an array
// (Shared), one of a lone PtgTbl at a data table (Table); row and col then name the
// anchor. Every other token array is Plain.
BiffFormulaKind biff_formula_kind(BiffVersion version, std::string_view rgce, std::string_view rgcb, uint32_t& row,
                                  uint32_t& col);

// The text without "=" of a formula at (row, col): relative tokens of shared formulas
// (RefN, AreaN) are taken from that cell. False with a plain-English error for a token
// it does not know, a token or extra data past the end, or a stack that does not add up.
bool decompile_biff_formula(const BiffFormulaContext& ctx, std::string_view rgce, std::string_view rgcb, uint32_t row,
                            uint32_t col, std::string& out, std::string& error);
