// lua_api_style.cpp: the Lua API's style function, which formats a block of
// the current sheet.
//
//   style(r1, c1, r2, c2, opts)   the block from (r1, c1) to (r2, c2)
//   style(r, c, opts)             one cell: taken whenever the third argument is a table
//
// The options are read once, before the context is borrowed (reading a table
// may run its metamethods); each cell then costs one style-map lookup and one
// insert or removal. Values, formulas and the sheet generation stay as they are.
// Positions are worksheet positions, as for get and set. Font sizes are points (4 to 96), stored as pixels.
#include <cmath>

#include "formula/calc/recalc.h"
#include "formula/parse/tokens.h"
#include "macros/lua_api.h"
#include "model/format/cell_format.h"
#include "model/workbook.h"

static constexpr uint64_t STYLE_CELL_LIMIT = 1000000;
// size is given in points; the style map holds pixels, as the file readers store them.
static constexpr float LUA_PIXELS_PER_POINT = 1.3333334f;

// The parts of a CellStyle that one call replaces; absent parts stay.
struct StyleOptions {
    std::optional<bool> bold, italic;
    std::optional<Rgba> text_colour, fill_colour;
    std::optional<uint8_t> align;
    std::optional<float> size;
    std::optional<NumberFormat> number_format;
};

// r2 and c2: numbers only, floats truncated and limited to 64 bits, NaN as 0.
static std::optional<int64_t> block_bound(lua_State* L, int arg) {
    if (lua_type(L, arg) != LUA_TNUMBER) return std::nullopt;
    if (lua_isinteger(L, arg)) return (int64_t)lua_tointeger(L, arg);
    double d = std::trunc((double)lua_tonumber(L, arg));
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d < -9223372036854775808.0) return INT64_MIN;
    return (int64_t)d;
}

// The field's value is left on the stack; nil counts as absent.
static bool field_present(lua_State* L, int opts, const char* key) {
    lua_getfield(L, opts, key);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

static std::optional<bool> truth_option(lua_State* L, int opts, const char* key) {
    if (!field_present(L, opts, key)) return std::nullopt;
    bool v = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return v;
}

static std::optional<double> number_option(lua_State* L, int opts, const char* key) {
    if (!field_present(L, opts, key)) return std::nullopt;
    std::optional<double> v;
    if (lua_type(L, -1) == LUA_TNUMBER) v = (double)lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

static std::optional<std::string> text_option(lua_State* L, int opts, const char* key) {
    if (!field_present(L, opts, key)) return std::nullopt;
    std::optional<std::string> v;
    int type = lua_type(L, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        v.emplace(s, n);
    }
    lua_pop(L, 1);
    return v;
}

// Colour texts take any number of leading "#".
static std::optional<Rgba> colour_option(lua_State* L, int opts, const char* key) {
    std::optional<std::string> text = text_option(L, opts, key);
    if (!text) return std::nullopt;
    std::string_view t = trim_unicode_space(*text);
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    return parse_hex_colour(t);
}

static std::optional<uint8_t> align_option(lua_State* L, int opts) {
    std::optional<std::string> text = text_option(L, opts, "align");
    if (!text) return std::nullopt;
    std::string_view t = trim_unicode_space(*text);
    if (t == "left") return ALIGN_LEFT;
    if (t == "center" || t == "centre") return ALIGN_CENTER;
    if (t == "right") return ALIGN_RIGHT;
    return std::nullopt;
}

static uint8_t clamped_decimals(double d) {
    if (!(d >= 0)) return 0;
    return d > 6 ? 6 : (uint8_t)d;
}

// First rule that applies: date, percent, a number format, or none.
static std::optional<NumberFormat> number_format_option(lua_State* L, int opts) {
    if (truth_option(L, opts, "date").value_or(false)) return NumberFormat::datetime(DATETIME_DATE);
    if (std::optional<double> p = number_option(L, opts, "percent"))
        return NumberFormat::number(false, true, false, false, clamped_decimals(*p));
    std::optional<double> decimals = number_option(L, opts, "decimals");
    std::optional<bool> thousands = truth_option(L, opts, "thousands");
    std::optional<bool> parens = truth_option(L, opts, "parens");
    if (!decimals && !thousands && !parens) return std::nullopt;
    return NumberFormat::number(thousands.value_or(true), false, parens.value_or(false), false,
                                clamped_decimals(decimals.value_or(0)));
}

static StyleOptions read_style_options(lua_State* L, int opts) {
    StyleOptions o;
    o.bold = truth_option(L, opts, "bold");
    o.italic = truth_option(L, opts, "italic");
    o.text_colour = colour_option(L, opts, "color");
    o.fill_colour = colour_option(L, opts, "fill");
    o.align = align_option(L, opts);
    // Points, as every font size the user meets; the style map keeps pixels.
    if (std::optional<double> size = number_option(L, opts, "size"))
        if (*size >= 4 && *size <= 96) o.size = (float)*size * LUA_PIXELS_PER_POINT;
    o.number_format = number_format_option(L, opts);
    return o;
}

static void apply_style_options(CellStyle& s, const StyleOptions& o) {
    if (o.bold) s.bold = *o.bold;
    if (o.italic) s.italic = *o.italic;
    if (o.text_colour) s.text_colour = o.text_colour;
    if (o.fill_colour) s.fill_colour = o.fill_colour;
    if (o.align) s.align = o.align;
    if (o.size) s.font_size = o.size;
    if (o.number_format) s.number_format = o.number_format;
}

int lua_api_style(lua_State* L) {
    int64_t r1 = lua_arg_i64(L, 1), c1 = lua_arg_i64(L, 2);
    int64_t r2 = r1, c2 = c1;
    int opts = 3;
    if (lua_type(L, 3) != LUA_TTABLE) {
        std::optional<int64_t> b2 = block_bound(L, 3), d2 = block_bound(L, 4);
        if (!b2 || !d2 || lua_type(L, 5) != LUA_TTABLE) {
            lua_pushboolean(L, 0);
            return 1;
        }
        r2 = *b2;
        c2 = *d2;
        opts = 5;
    }
    uint64_t rows = 0, cols = 0, cells = 0;
    bool fits = r1 >= 1 && c1 >= 1 && r2 >= r1 && c2 >= c1;
    if (fits) {
        rows = (uint64_t)r2 - (uint64_t)r1 + 1;
        cols = (uint64_t)c2 - (uint64_t)c1 + 1;
        fits = !__builtin_mul_overflow(rows, cols, &cells) && cells <= STYLE_CELL_LIMIT;
    }
    if (!fits) {
        lua_pushboolean(L, 0);
        return 1;
    }
    StyleOptions options = read_style_options(L, opts);

    LuaRun& run = lua_run_of(L);
    ContextWrite borrow(run);
    Sheet* sheet = lua_current_sheet(borrow.ctx());
    std::optional<LuaGridCell> first = sheet ? lua_grid_cell(*sheet, r1, c1) : std::nullopt;
    if (!first || !lua_within_worksheet(*sheet, r2, c2)) {  // above or left of the stored grid too
        lua_pushboolean(L, 0);
        return 1;
    }
    // Growing to the last cell first covers every cell of the block, and a
    // refusal by the cell budget comes before anything changed.
    const uint64_t row0 = first->row, col0 = first->col;
    const uint64_t row_end = row0 + rows, col_end = col0 + cols;
    lua_grow_to_cover(L, run, *sheet, row_end - 1, col_end - 1);
    for (uint64_t r = row0; r < row_end; ++r) {
        std::vector<Cell>& cells_of_row = sheet->grid[r];
        if (cells_of_row.size() < col_end) cells_of_row.resize(col_end);
        for (uint64_t c = col0; c < col_end; ++c) {
            CellKey key{(uint32_t)r, (uint32_t)c};
            auto it = sheet->styles.find(key);
            CellStyle style = it != sheet->styles.end() ? it->second : CellStyle{};
            apply_style_options(style, options);
            if (cell_style_is_empty(style)) {
                if (it != sheet->styles.end()) sheet->styles.erase(it);
            } else if (it != sheet->styles.end()) {
                it->second = style;
            } else {
                sheet->styles.emplace(key, style);
            }
        }
    }
    lua_pushboolean(L, 1);
    return 1;
}
