// font_alignment.h: what the Home tab's Font and Alignment groups show of the
// cursor cell and the one undoable style edit their controls run.
//
// Index:
//   CursorFormatting, read_cursor_formatting   family, size in points, bold, italic, alignment
//   FONT_FAMILY_ENTRIES, FONT_SIZE_POINTS, ALIGNMENT_BUTTONS
//   font_points_of_pixels, pixels_of_font_points
//   StyleEdit, apply_style_edit_undoable
//   pick_font_family                           the family list's click
#pragma once
#include <cstdint>

struct Workbook;

struct CursorFormatting {
    uint16_t font_id = 0;
    int32_t font_points = 11;
    bool bold = false;
    bool italic = false;
    uint8_t align = 3;  // 0 left, 1 center, 2 right, 3 unset
};

// Bold, italic and alignment come from the cell's own style alone, so a bold
// imported from the file shows Bold off.
CursorFormatting read_cursor_formatting(const Workbook& wb);

struct FontFamilyEntry {
    uint16_t font_id;
    const char* label;
};
// In the list's order: Aptos Narrow right behind Aptos.
inline constexpr FontFamilyEntry FONT_FAMILY_ENTRIES[15] = {
    {0, "Calibri"},         {1, "Arial"},        {2, "Segoe UI"},  {3, "Aptos"},
    {14, "Aptos Narrow"},   {4, "Times New Roman"}, {5, "Tahoma"}, {6, "Verdana"},
    {7, "Courier New"},     {8, "Georgia"},      {9, "Consolas"},  {10, "Trebuchet MS"},
    {11, "Palatino Linotype"}, {12, "Corbel"},   {13, "Constantia"},
};
inline constexpr float FONT_SIZE_POINTS[12] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36};

struct AlignmentButton {
    uint8_t value;
    const char* hover;
};
inline constexpr AlignmentButton ALIGNMENT_BUTTONS[3] = {{0, "Align left"}, {1, "Center"}, {2, "Align right"}};

inline constexpr float PIXELS_PER_POINT = 1.3333334f;
// Unset sizes draw at 11 points.
inline constexpr float DEFAULT_FONT_PIXELS = 14.666667f;

// pixels / 1.3333334 in f32, rounded with halves away from zero, saturated to
// i32 (NaN gives 0).
int32_t font_points_of_pixels(float pixels);
// A value converted to i32 as the size list compares it: truncated, saturated, NaN 0.
int32_t saturating_i32(float value);
float pixels_of_font_points(float points);

enum class StyleEditKind : uint8_t { Font, Size, Bold, Italic, Alignment, Clear };
struct StyleEdit {
    StyleEditKind kind = StyleEditKind::Clear;
    uint16_t font_id = 0;
    float pixels = 0;
    bool on = false;
    uint8_t align = 0;
};

// The undoable-edit pattern over the selection; no recalculation. Nothing
// without a selection.
void apply_style_edit_undoable(Workbook& wb, const StyleEdit& edit);

// The family list's click: the font on the selection, and the id added once to
// the fonts the next rebuild installs, with or without a selection.
void pick_font_family(Workbook& wb, uint16_t font_id);
