// The five Lua model templates, assembled as the Templates tab assembles them
// and run as one undoable macro on an empty workbook. Expected cells, formula
// texts, styles and widths are tables of their own here, written from the
// models' description, not from the scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "files/save/save_workbook.h"
#include "formula/calc/recalc.h"
#include "formula/calc/recalc_edits.h"
#include "formula/parse/tokens.h"
#include "macros/lua_macro_run.h"
#include "macros/lua_model_templates.h"
#include "model/format/cell_format.h"
#include "model/format/display_text.h"
#include "model/undo.h"
#include "model/workbook.h"
#include "support/test_support.h"

// Each preset is the first line of an assembled script. The hex values are repeated as Rgba bytes
// in the tests (#1F4E79 is {0x1F, 0x4E, 0x79}), so a colour changed here has to be changed there
// as well.
static const char CLASSIC_BLUE[] = "STYLE = { accent = \"#1F4E79\", fill = \"#DDEBF7\", input = \"#1155CC\" }";
static const char FOREST[] = "STYLE = { accent = \"#375623\", fill = \"#E2EFDA\", input = \"#2E7D32\" }";
static const char PLAIN[] = "STYLE = { plain = true }";
// Spelled as UTF-8 bytes so that expected texts do not depend on how this source file is encoded.
// Being a std::string, it also lets the literals on either side of it be joined with +.
static const std::string DASH = "\xE2\x80\x94";

// ---- expected cells ---------------------------------------------------------------

struct ExpectedCell {
    // An A1-style reference such as "B4". It must occur once per model, because expect_cells
    // rejects duplicates and the length of the list is the expected "cell(s) changed" count in the
    // status line.
    std::string ref;
    // Tells an expected 0 from an expected text: with false, number is ignored and text decides
    // between label and formula.
    bool is_number = false;
    double number = 0;
    std::string text;  // a label, or a formula when it starts with "="
};
static ExpectedCell N(std::string ref, double v) { return {std::move(ref), true, v, {}}; }
// Serves both labels and formulas. The leading "=" is what later sends the entry to the sheet's
// formula table instead of to the cell's own text.
static ExpectedCell T(std::string ref, std::string text) { return {std::move(ref), false, 0, std::move(text)}; }

// Rows of (row, label, content) in columns A and B; no content: a label only.
struct LabelledRow {
    int row;
    const char* label;
    // Empty and 0 mean different things: {32, "Less: net debt", 0} demands a numeric zero in B32,
    // while a row without number and formula, such as {3, "ACQUIRER"}, expects nothing in the
    // value column.
    std::optional<double> number;
    const char* formula = nullptr;
};
// Turns each row into one or two expected cells: {5, "Revenue growth", 0.08} becomes the label A5
// and the number B5. The column letters are parameters because the regression statistics sit in F
// and G. A row should set number or formula, not both, or the same reference would be listed
// twice.
static void add_rows(std::vector<ExpectedCell>& cells, const std::vector<LabelledRow>& rows, char label_col = 'A',
                     char value_col = 'B') {
    for (const LabelledRow& r : rows) {
        std::string row = std::to_string(r.row);
        cells.push_back(T(std::string(1, label_col) + row, r.label));
        if (r.number) cells.push_back(N(std::string(1, value_col) + row, *r.number));
        if (r.formula) cells.push_back(T(std::string(1, value_col) + row, r.formula));
    }
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again and the loop ends. An empty from would match at every position and must not
// be passed.
static std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// With the default inputs, year 1 runs: revenue 1000*1.08 = 1080, EBIT 270, taxes 56.7, NOPAT
// 213.3, plus D&A 54, less CapEx 64.8 and working capital 21.6, giving a free cash flow of 180.9,
// which is 16.75% of revenue.
static std::vector<ExpectedCell> dcf_cells() {
    std::vector<ExpectedCell> c = {T("A1", "Discounted Cash Flow (DCF) Model"), T("A3", "Assumptions")};
    add_rows(c, {{4, "Base revenue", 1000}, {5, "Revenue growth", 0.08}, {6, "EBIT margin", 0.25},
                 {7, "Tax rate", 0.21}, {8, "D&A % of revenue", 0.05}, {9, "CapEx % of revenue", 0.06},
                 {10, "Chg NWC % of revenue", 0.02}, {11, "WACC", 0.09}, {12, "Terminal growth", 0.025}});
    const char* labels[] = {"Year", "Revenue", "EBIT", "Taxes", "NOPAT", "(+) D&A", "(-) CapEx", "(-) Chg NWC",
                            "Free cash flow", "Discount factor", "PV of FCF"};
    // Eleven labels fill A15 to A25: the year header row, then the ten rows that the formula
    // patterns below describe, in the same order.
    for (int i = 0; i < 11; ++i) c.push_back(T("A" + std::to_string(15 + i), labels[i]));
    // Rows 16 to 25 of column X, P the column to its left.
    const char* pattern[] = {"=P16*(1+B5)", "=X16*B6", "=X17*B7", "=X17-X18", "=X16*B8", "=X16*B9", "=X16*B10",
                             "=X19+X20-X21-X22", "=1/(1+B11)^X15", "=X23*X24"};
    // Years 0 to 5 occupy columns B to G. P is therefore A in year 0, but the one pattern that
    // uses P is replaced by "=B4" there, so no formula points at the label column.
    for (int year = 0; year <= 5; ++year) {
        std::string X(1, char('B' + year)), P(1, char('A' + year));
        c.push_back(N(X + "15", year));
        for (int i = 0; i < 10; ++i) {
            // X is replaced before P. That order is harmless because X becomes one of B to G,
            // never a P. For year 1 the first pattern turns into "=B16*(1+B5)". The B references
            // already in the patterns are the assumption cells and stay the same in every column.
            std::string f = year == 0 && i == 0 ? "=B4" : replace_all(replace_all(pattern[i], "X", X), "P", P);
            c.push_back(T(X + std::to_string(16 + i), f));
        }
    }
    // The sum starts at C25, so year 0 is shown but not valued. Traced: G23 is about 246.11, the
    // terminal value 246.11*1.025/0.065 is about 3881, and its present value about 2522.4; with
    // 814.7 for years 1 to 5 this makes 3,337.1, or 33.37 for each of 100 shares. B11 has to stay
    // above B12 for the terminal formula to make sense.
    add_rows(c, {{28, "Terminal value (yr 5)", {}, "=G23*(1+B12)/(B11-B12)"},
                 {29, "PV of terminal value", {}, "=B28*G24"},
                 {30, "PV of FCF (yr 1-5)", {}, "=SUM(C25:G25)"},
                 {31, "Enterprise value", {}, "=B30+B29"},
                 {32, "Less: net debt", 0},
                 {33, "Equity value", {}, "=B31-B32"},
                 {34, "Shares outstanding", 100},
                 {35, "Value per share", {}, "=B33/B34"}});
    return c;
}

// The sums give n = 12, Sum x = 78, Sum y = 300.8, Sum xy = 2392.8 and Sum x^2 = 650. The slope is
// then (28713.6-23462.4)/(7800-6084) = 5251.2/1716, about 3.060, the intercept about 5.176, and
// the prediction at x = 15 about 51.08.
static std::vector<ExpectedCell> regression_cells() {
    std::vector<ExpectedCell> c = {T("A1", "Linear Regression (OLS)"), T("A3", "x"), T("B3", "y"), T("C3", "Fitted y"),
                                   T("D3", "Residual"), T("F3", "Statistic"), T("G3", "Value")};
    // The same twelve values are written out again in the Python check of the last test, so the
    // two lists must change together.
    const double ys[] = {7.9, 11.5, 14.2, 17.8, 20.1, 24.3, 26.0, 30.2, 32.4, 36.1, 38.0, 42.3};
    for (int i = 0; i < 12; ++i) {
        std::string r = std::to_string(4 + i);
        c.push_back(N("A" + r, i + 1));
        c.push_back(N("B" + r, ys[i]));
        // The coefficients are absolute references and the x cell is relative, so the rows differ
        // only in their row number. Row 4 expects "=$G$11+$G$10*A4". The residuals in D feed the
        // standard error in G14, while slope and intercept depend on A and B alone, so there is no
        // circular reference.
        c.push_back(T("C" + r, "=$G$11+$G$10*A" + r));
        c.push_back(T("D" + r, "=B" + r + "-C" + r));
    }
    add_rows(c,
             {{4, "n", {}, "=COUNT(A4:A15)"},
              {5, "Sum x", {}, "=SUM(A4:A15)"},
              {6, "Sum y", {}, "=SUM(B4:B15)"},
              {7, "Sum xy", {}, "=SUMPRODUCT(A4:A15,B4:B15)"},
              {8, "Sum x^2", {}, "=SUMPRODUCT(A4:A15,A4:A15)"},
              {9, "Sum y^2", {}, "=SUMPRODUCT(B4:B15,B4:B15)"},
              {10, "Slope (b)", {}, "=(G4*G7-G5*G6)/(G4*G8-G5^2)"},
              {11, "Intercept (a)", {}, "=(G6-G10*G5)/G4"},
              {12, "r", {}, "=(G4*G7-G5*G6)/SQRT((G4*G8-G5^2)*(G4*G9-G6^2))"},
              {13, "R^2", {}, "=G12^2"},
              {14, "Std error", {}, "=SQRT(SUMPRODUCT(D4:D15,D4:D15)/(G4-2))"},
              {16, "Predict at x =", 15},
              {17, "Predicted y", {}, "=G11+G10*G16"}},
             'F', 'G');
    return c;
}

// Traced with the default inputs: the offer is 30*1.3 = 39 a share, 3900 in all. Stock pays 1950,
// which is 39 new shares at 50; debt is 1170 and cash 780. Net income is 650+37.5-52.65-11.7 =
// 623.15 over 239 shares, about 2.607 against 2.50, so accretion is 4.3%. Breakeven synergies are
// (597.5-585.65)/0.75 = 15.8.
static std::vector<ExpectedCell> accretion_cells() {
    std::vector<ExpectedCell> c = {T("A1", "M&A Accretion / (Dilution) Analysis")};
    add_rows(c, {{3, "ACQUIRER"},
                 {4, "Share price", 50},
                 {5, "Shares outstanding (m)", 200},
                 {6, "Net income ($m)", 500},
                 {7, "EPS", {}, "=B6/B5"},
                 {8, "Market cap ($m)", {}, "=B4*B5"},
                 {9, "P/E", {}, "=B4/B7"},
                 {11, "TARGET"},
                 {12, "Unaffected share price", 30},
                 {13, "Shares outstanding (m)", 100},
                 {14, "Net income ($m)", 150},
                 {15, "EPS", {}, "=B14/B13"},
                 {16, "Offer premium", 0.30},
                 {17, "Offer price per share", {}, "=B12*(1+B16)"},
                 {18, "Equity purchase price ($m)", {}, "=B17*B13"},
                 {19, "Implied P/E paid", {}, "=B17/B15"},
                 {21, "FINANCING"},
                 {22, "% stock", 0.50},
                 {23, "% new debt", 0.30},
                 {24, "% cash on hand", 0.20},
                 {25, "Check (must be 1.00)", {}, "=B22+B23+B24"},
                 {26, "Cost of new debt", 0.06},
                 {27, "Yield forgone on cash", 0.02},
                 {28, "Tax rate", 0.25},
                 {29, "Pre-tax synergies ($m)", 50},
                 {31, "DEAL MECHANICS"},
                 {32, "Stock consideration ($m)", {}, "=B18*B22"},
                 {33, "New shares issued (m)", {}, "=B32/B4"},
                 {34, "New debt raised ($m)", {}, "=B18*B23"},
                 {35, "Cash used ($m)", {}, "=B18*B24"},
                 {36, "After-tax synergies", {}, "=B29*(1-B28)"},
                 {37, "After-tax interest on debt", {}, "=B34*B26*(1-B28)"},
                 {38, "After-tax interest forgone", {}, "=B35*B27*(1-B28)"},
                 {40, "PRO FORMA"},
                 {41, "Pro-forma net income ($m)", {}, "=B6+B14+B36-B37-B38"},
                 {42, "Pro-forma shares (m)", {}, "=B5+B33"},
                 {43, "Pro-forma EPS", {}, "=B41/B42"},
                 {44, "Acquirer standalone EPS", {}, "=B7"},
                 {45, "Accretion / (dilution) $", {}, "=B43-B44"},
                 {46, "Accretion / (dilution) %", {}, "=B43/B44-1"},
                 {47, "Verdict", {}, "=IF(B43>B44,\"ACCRETIVE\",\"DILUTIVE\")"},
                 {48, "Breakeven pre-tax synergies ($m)", {}, "=(B44*B42-(B6+B14-B37-B38))/(1-B28)"}});
    return c;
}

// Traced: the deal is worth 25+0.20*70 = 39, so the spread over 38.50 is 0.50 and the downside to
// 30 is -8.50. The implied probability is 8.5/9 = 94.4%. At the entered 85% the expected value is
// 0.85*39+0.15*30 = 37.65, below the price, hence -2.2% and the negative verdict.
static std::vector<ExpectedCell> merger_arb_cells() {
    std::vector<ExpectedCell> c = {T("A1", "Merger Arbitrage " + DASH + " Spread, Risk & Implied Odds")};
    add_rows(c, {{3, "DEAL TERMS"},
                 {4, "Target price (current)", 38.50},
                 {5, "Cash per share ($)", 25.00},
                 {6, "Exchange ratio (acq/tgt)", 0.20},
                 {7, "Acquirer price", 70.00},
                 {8, "Deal value per share", {}, "=B5+B6*B7"},
                 {9, "Unaffected price (pre-bid)", 30.00},
                 {11, "SPREAD"},
                 {12, "Gross spread ($)", {}, "=B8-B4"},
                 {13, "Gross spread (%)", {}, "=B12/B4"},
                 {14, "Days to close", 90},
                 {15, "Dividends collected ($)", 0},
                 {16, "Annualised return (%)", {}, "=(B12+B15)/B4*365/B14"},
                 {18, "RISK"},
                 {19, "Downside if deal breaks ($)", {}, "=B9-B4"},
                 {20, "Downside (%)", {}, "=B19/B4"},
                 {21, "Reward / risk", {}, "=B13/ABS(B20)"},
                 {22, "Market-implied prob. of close", {}, "=(B4-B9)/(B8-B9)"},
                 {24, "YOUR VIEW"},
                 {25, "Your prob. of close", 0.85},
                 {26, "Expected value per share", {}, "=B25*B8+(1-B25)*B9"},
                 {27, "Expected return (%)", {}, "=B26/B4-1"},
                 {28, "Verdict", {}, "=IF(B27>0,\"POSITIVE EV\",\"NEGATIVE EV\")"}});
    return c;
}

// With the default inputs T is 1, d1 is (0+0.07)/0.2 = 0.35 and d2 is 0.15. Call minus put is
// 10.45-5.57 = 4.88, which matches 100-100*exp(-0.05), so B27 comes out near zero. Formulas are
// compared as text: "0-B14" and "-B14" would be a mismatch although they compute the same value.
static std::vector<ExpectedCell> black_scholes_cells() {
    std::vector<ExpectedCell> c = {T("A1", "Black-Scholes-Merton " + DASH + " Price & Greeks (live formulas)")};
    add_rows(c, {{3, "INPUTS"},
                 {4, "Spot (S)", 100},
                 {5, "Strike (K)", 100},
                 {6, "Days to expiry", 365},
                 {7, "Days per year", 365},
                 {8, "Time to expiry (yrs)", {}, "=B6/B7"},
                 {9, "Volatility (sigma)", 0.20},
                 {10, "Risk-free rate (r)", 0.05},
                 {11, "Dividend yield (q)", 0.00},
                 {13, "INTERMEDIATES"},
                 {14, "d1", {}, "=(LN(B4/B5)+(B10-B11+B9*B9/2)*B8)/(B9*SQRT(B8))"},
                 {15, "d2", {}, "=B14-B9*SQRT(B8)"},
                 {16, "N(d1)", {}, "=NORMSDIST(B14)"},
                 {17, "N(d2)", {}, "=NORMSDIST(B15)"},
                 {18, "N(-d1)", {}, "=NORMSDIST(0-B14)"},
                 {19, "N(-d2)", {}, "=NORMSDIST(0-B15)"},
                 {20, "phi(d1)", {}, "=EXP(0-B14*B14/2)/SQRT(2*PI())"},
                 {21, "exp(-rT)", {}, "=EXP(0-B10*B8)"},
                 {22, "exp(-qT)", {}, "=EXP(0-B11*B8)"},
                 {24, "PRICE"},
                 {25, "Call", {}, "=B4*B22*B16-B5*B21*B17"},
                 {26, "Put", {}, "=B5*B21*B19-B4*B22*B18"},
                 {27, "Parity check (~0)", {}, "=B25-B26-(B4*B22-B5*B21)"},
                 {29, "GREEKS (call)"},
                 {30, "Delta", {}, "=B22*B16"},
                 {31, "Gamma", {}, "=B22*B20/(B4*B9*SQRT(B8))"},
                 {32, "Vega (per 1 vol pt)", {}, "=B4*B22*B20*SQRT(B8)/100"},
                 {33, "Theta (per day)", {}, "=(0-B4*B22*B20*B9/(2*SQRT(B8))-B10*B5*B21*B17+B11*B4*B22*B16)/B7"},
                 {34, "Rho (per 1%)", {}, "=B5*B8*B21*B17/100"},
                 {36, "GREEKS (put)"},
                 {37, "Delta", {}, "=0-B22*B18"},
                 {38, "Gamma", {}, "=B31"},
                 {39, "Vega (per 1 vol pt)", {}, "=B32"},
                 {40, "Theta (per day)", {}, "=(0-B4*B22*B20*B9/(2*SQRT(B8))+B10*B5*B21*B19-B11*B4*B22*B18)/B7"},
                 {41, "Rho (per 1%)", {}, "=0-B5*B8*B21*B19/100"}});
    return c;
}

// ---- expected styles --------------------------------------------------------------
// One operation per line of the styling order: "title A1", "header A3:B3",
// "inputs B4:B12", "key A35:B35" (bold, accent fill and colour), "bold R",
// "center R", "fill R" (accent fill and colour only), and number formats
// "#,n R" (thousands), "n dp R" (no separator), "pct n R".

struct Colours {
    // The three colours of a preset in the test's own form. They must match the STYLE line that
    // the model under test was run with.
    Rgba accent, fill, input;
};

// Applies one operation on top of what earlier ones left, setting only the fields it names. Order
// therefore matters where ranges overlap: in the merger model "#,2 B4:B9" followed by "2 dp B6"
// leaves B6 without a thousands separator.
static void apply_op(CellKeyMap<CellStyle>& styles, const std::string& op, const Colours& k) {
    // The split is at the last space because the operation itself may contain spaces: "pct 1
    // B5:B12" gives "pct 1" and "B5:B12". A range must therefore be written without spaces.
    size_t space = op.rfind(' ');
    std::string what = op.substr(0, space), range = op.substr(space + 1);
    std::optional<A1Range> r = parse_a1_range(range);
    // A mistyped range fails the test and leaves this helper, but the caller goes on with the
    // remaining operations.
    ASSERT_TRUE(r) << op;
    for (uint64_t row = r->row_min; row <= r->row_max; ++row) {
        for (uint64_t col = r->col_min; col <= r->col_max; ++col) {
            // operator[] creates a default style on first touch, so cells without content inside a
            // range, such as B3 in "header A3:B3", are expected to be styled too.
            CellStyle& s = styles[CellKey{(uint32_t)row, (uint32_t)col}];
            if (what == "title") {
                s.bold = true;
                s.font_size = 15 * 1.3333334f;  // 15 points
                s.text_colour = k.accent;
            } else if (what == "header" || what == "key") {
                s.bold = true;
                s.fill_colour = k.fill;
                s.text_colour = k.accent;
            } else if (what == "fill") {
                s.fill_colour = k.fill;
                s.text_colour = k.accent;
            } else if (what == "inputs") {
                s.text_colour = k.input;
            } else if (what == "bold") {
                s.bold = true;
            } else if (what == "center") {
                s.align = ALIGN_CENTER;
            } else if (what.rfind("#,", 0) == 0) {
                // The first flag asks for the thousands separator and the second, used further
                // down, for percent. The digits after "#," are the decimals, so "#,2" shows 39 as
                // 39.00.
                s.number_format = NumberFormat::number(true, false, false, false, (uint8_t)std::stoi(what.substr(2)));
            } else if (what.size() > 3 && what.substr(what.size() - 3) == " dp") {
                // stoi stops at the first character that is not a digit, so "2 dp" gives 2 without
                // cutting the suffix off. The length test keeps the substr start from going below
                // zero for short operation names.
                s.number_format = NumberFormat::number(false, false, false, false, (uint8_t)std::stoi(what));
            } else if (what.rfind("pct ", 0) == 0) {
                s.number_format = NumberFormat::number(false, true, false, false, (uint8_t)std::stoi(what.substr(4)));
            } else {
                FAIL() << "unknown style operation " << op;
            }
        }
    }
}

// Everything expected of one template, looked up in the gallery by its exact name.
struct ModelCase {
    const char* name;
    std::vector<ExpectedCell> cells;
    std::vector<std::string> styling;
    // One entry per column from A up to the last column with a set width, 0 for those left alone.
    // The regression model widens only F, hence five zeros before 110. The vectors are compared
    // whole, so trailing entries count.
    std::vector<float> widths;
    // The text the script prints at its end. It is expected inside the status line, between the
    // changed-cell count and the undo hint.
    std::string printed;
};

// The order matters: the LibreOffice test numbers its files by position in this list, and its
// Python scripts refer to the models by those numbers.
static std::vector<ModelCase> model_cases() {
    return {
        {"DCF valuation", dcf_cells(),
         {"title A1", "header A3:B3", "inputs B4:B12", "#,0 B4", "pct 1 B5:B12", "header A15:G15", "center B15:G15",
          "#,1 B16:G23", "2 dp B24:G24", "#,1 B25:G25", "bold A23:G23", "inputs B32", "inputs B34", "#,1 B28:B34",
          "bold A31:B31", "bold A33:B33", "key A35:B35", "#,2 B35"},
         {150},
         "DCF built " + DASH + " enterprise value in B31, value per share in B35"},
        {"Linear regression", regression_cells(),
         {"title A1", "header A3:D3", "header F3:G3", "inputs A4:B15", "2 dp C4:D15", "#,1 G4:G9", "3 dp G10:G14",
          "bold F13:G13", "inputs G16", "key F17:G17", "2 dp G17"},
         {0, 0, 0, 0, 0, 110},
         "Regression built " + DASH + " slope G10, intercept G11, R^2 G13, prediction G17"},
        {"M&A accretion / dilution", accretion_cells(),
         {"title A1", "header A3:B3", "header A11:B11", "header A21:B21", "header A31:B31", "header A40:B40",
          "inputs B4:B6", "inputs B12:B14", "inputs B16", "inputs B22:B24", "inputs B26:B29", "#,2 B4:B9",
          "#,2 B12:B19", "pct 0 B16", "pct 0 B22:B25", "pct 1 B26:B28", "#,0 B29", "#,1 B32:B38", "#,2 B41:B45",
          "bold A43:B43", "pct 1 B46", "bold A46:B47", "key A48:B48", "#,0 B48"},
         {220},
         "Accretion/dilution built " + DASH + " pro-forma EPS B43, accretion % B46, breakeven synergies B48"},
        {"Merger arb spread", merger_arb_cells(),
         {"title A1", "header A3:B3", "header A11:B11", "header A18:B18", "header A24:B24", "inputs B4:B7",
          "inputs B9", "inputs B14:B15", "inputs B25", "#,2 B4:B9", "2 dp B6", "#,2 B12", "pct 1 B13", "#,2 B15",
          "pct 1 B16", "#,2 B19", "pct 1 B20", "2 dp B21", "pct 1 B22", "pct 0 B25", "#,2 B26", "pct 1 B27",
          "bold A22:B22", "bold A27:B28", "fill A28:B28"},
         {220},
         "Merger arb built " + DASH + " deal value B8, implied prob B22, expected return B27"},
        {"Black-Scholes (formulas)", black_scholes_cells(),
         {"title A1", "header A3:B3", "header A13:B13", "header A24:B24", "header A29:B29", "header A36:B36",
          "inputs B4:B7", "inputs B9:B11", "#,2 B4:B5", "3 dp B8", "pct 1 B9:B11", "4 dp B14:B22", "#,2 B25:B27",
          "key A25:B26", "3 dp B30:B34", "3 dp B37:B41"},
         {160},
         "Black-Scholes built " + DASH + " call B25, put B26, parity check B27, Greeks B30:B41"},
    };
}

// ---- running ------------------------------------------------------------------------

static std::string model_source(const std::string& name) {
    for (const LuaModelTemplate& t : lua_model_templates())
        if (t.name == name) return std::string(t.source);
    // A value-returning function cannot use ASSERT, so an unknown name is recorded as a failure
    // and an empty model is run, which then also fails the cell checks.
    ADD_FAILURE() << "no template " << name;
    return {};
}

// Builds a fresh workbook for each call, so one run cannot influence another. A script error shows
// up in error_notice; it is reported with the model's name, and the workbook is still returned so
// the caller's checks add their own details.
static Workbook run_model(const std::string& name, const char* style_line) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    run_lua_macro_with_undo(wb, name, assemble_lua_template(style_line, model_source(name)));
    EXPECT_FALSE(wb.error_notice) << name << ": " << wb.error_notice.value_or("");
    return wb;
}

// Cell keys count from zero, so "B4" becomes row 3, column 1. A reference that does not parse is
// reported as a failure and the default key is used from then on.
static CellKey key_of(const std::string& ref) {
    std::optional<A1Cell> c = parse_a1_cell(ref);
    EXPECT_TRUE(c) << ref;
    return c ? CellKey{(uint32_t)c->row, (uint32_t)c->col} : CellKey{};
}

// The inverse of key_of for failure messages and for the set lookup, hence the + 1 on the row.
static std::string ref_of(CellKey k) { return column_label(k.col) + std::to_string(k.row + 1); }

// Every expected cell holds its value or formula, and nothing else was written.
static void expect_cells(const Sheet& s, const std::vector<ExpectedCell>& cells, const std::string& name) {
    std::set<std::string> refs;
    for (const ExpectedCell& e : cells) {
        EXPECT_TRUE(refs.insert(e.ref).second) << name << ": " << e.ref << " listed twice";
        CellKey k = key_of(e.ref);
        // Formula texts are kept apart from the grid, where a formula cell holds its computed
        // result. An expected formula is compared by text only; its result is left to the tests
        // that check shown values.
        auto f = s.formulas.find(k);
        if (!e.is_number && !e.text.empty() && e.text[0] == '=') {
            ASSERT_NE(f, s.formulas.end()) << name << " " << e.ref;
            EXPECT_EQ(*f->second, e.text) << name << " " << e.ref;
            continue;
        }
        // A constant must not be backed by a formula, even one that yields the same value, because
        // inputs have to stay plain numbers that can be typed over.
        EXPECT_EQ(f, s.formulas.end()) << name << " " << e.ref;
        const Cell& cell = cell_at(s, k.row, k.col);
        if (e.is_number) {
            EXPECT_EQ(cell.kind, CellKind::Number) << name << " " << e.ref;
            // Exact equality is right here: the number is a literal that was written, not
            // calculated.
            EXPECT_EQ(cell.number, e.number) << name << " " << e.ref;
        } else {
            EXPECT_EQ(cell.text(), e.text) << name << " " << e.ref;
        }
    }
    for (uint64_t r = 0; r < s.grid.size(); ++r)
        for (uint64_t c = 0; c < s.grid[r].size(); ++c)
            if (!s.grid[r][c].is_empty())
                EXPECT_TRUE(refs.count(ref_of(CellKey{(uint32_t)r, (uint32_t)c}))) << name << " wrote " << ref_of({(uint32_t)r, (uint32_t)c});
    // The formula table gets its own pass, so an unexpected formula is found even if its result
    // leaves the grid cell empty.
    for (const auto& entry : s.formulas) EXPECT_TRUE(refs.count(ref_of(entry.first))) << name << " wrote " << ref_of(entry.first);
}

// Replays the operations into a style map of its own and compares it with the sheet in both
// directions, so a missing style, a different one and a surplus one each fail.
static void expect_styles(const Sheet& s, const ModelCase& m, const Colours& colours) {
    CellKeyMap<CellStyle> want;
    for (const std::string& op : m.styling) apply_op(want, op, colours);
    for (const auto& [key, style] : want) {
        auto it = s.styles.find(key);
        ASSERT_NE(it, s.styles.end()) << m.name << " " << ref_of(key) << " has no style";
        EXPECT_TRUE(cell_styles_equal(it->second, style)) << m.name << " " << ref_of(key);
    }
    for (const auto& entry : s.styles) EXPECT_TRUE(want.count(entry.first)) << m.name << " styled " << ref_of(entry.first);
}

TEST(LuaModelTemplates, GalleryOrderAndStyleHelpers) {
    std::vector<std::string> names;
    for (const LuaModelTemplate& t : lua_model_templates()) names.emplace_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DCF valuation", "Linear regression", "M&A accretion / dilution",
                                               "Merger arb spread", "Black-Scholes (formulas)"}));
    std::string_view lib = lua_style_lib();
    EXPECT_EQ(lib.front(), '\n');
    EXPECT_EQ(lib.back(), '\n');
    // Fixes the joining rule: style line, newline, library, newline, model. Lua runs from top to
    // bottom, so STYLE is set before the library code and the model's code run. The library's own
    // outer newlines add to those inserted here.
    EXPECT_EQ(assemble_lua_template("S", "M"), "S\n" + std::string(lib) + "\nM");
}

TEST(LuaModelTemplates, CellsStylesWidthsAndStatus) {
    const Colours classic{{0x1F, 0x4E, 0x79, 255}, {0xDD, 0xEB, 0xF7, 255}, {0x11, 0x55, 0xCC, 255}};
    for (const ModelCase& m : model_cases()) {
        Workbook wb = run_model(m.name, CLASSIC_BLUE);
        const Sheet& s = wb.sheets[0];
        expect_cells(s, m.cells, m.name);
        expect_styles(s, m, classic);
        std::vector<float> widths = s.column_widths;
        EXPECT_EQ(widths, m.widths) << m.name;
        // The count covers written cells, not styled ones. For the merger model it is 43: the
        // title, 23 labels and 19 values. Each cell counts once, whether it receives a constant or
        // a formula.
        EXPECT_EQ(wb.status_line, "Macro " + std::string(m.name) + ": " + std::to_string(m.cells.size()) +
                                      " cell(s) changed " + DASH + " " + m.printed + "  (Ctrl+Z to undo)");
        // One undo removes the whole model (widths are not part of history).
        Workbook undone = run_model(m.name, CLASSIC_BLUE);
        // A single entry shows that cells, formulas and styles were recorded as one group. Were
        // they split, one undo would leave part of the model behind.
        ASSERT_EQ(undone.undo_stack.size(), 1u) << m.name;
        undo_last_action(undone);
        const Sheet& u = undone.sheets[0];
        EXPECT_TRUE(u.formulas.empty()) << m.name;
        EXPECT_TRUE(u.styles.empty()) << m.name;
        for (const auto& row : u.grid)
            for (const Cell& cell : row) EXPECT_TRUE(cell.is_empty()) << m.name;
    }
}

TEST(LuaModelTemplates, PlainWritesTheSameCellsWithoutStyles) {
    for (const ModelCase& m : model_cases()) {
        Workbook wb = run_model(m.name, PLAIN);
        // The plain preset is held to the same cell list and widths as the coloured one, so
        // switching presets may change nothing but styles.
        expect_cells(wb.sheets[0], m.cells, m.name);
        EXPECT_TRUE(wb.sheets[0].styles.empty()) << m.name;
        std::vector<float> widths = wb.sheets[0].column_widths;
        EXPECT_EQ(widths, m.widths) << m.name;
    }
    // Another preset's colours reach the same cells.
    Workbook forest = run_model("DCF valuation", FOREST);
    // A1 carries the title, in the accent colour, and key {3, 1} is B4, an input cell in the input
    // colour. at() throws if the style is missing, which also ends the test as a failure.
    const CellStyle& title = forest.sheets[0].styles.at(CellKey{0, 0});
    EXPECT_EQ(title.text_colour, (std::optional<Rgba>(Rgba{0x37, 0x56, 0x23, 255})));
    EXPECT_EQ(forest.sheets[0].styles.at(CellKey{3, 1}).text_colour, (std::optional<Rgba>(Rgba{0x2E, 0x7D, 0x32, 255})));
}

// Returns the text a user would see, from the computed value and the number format in effect. That
// makes these checks cover calculation and formatting together: a result of 15.8 with "#,0" is
// expected as "16".
static std::string shown(const Sheet& s, const std::string& ref) {
    CellKey k = key_of(ref);
    return format_cell_display(s.custom_formats, cell_at(s, k.row, k.col), effective_number_format(s, k.row, k.col));
}

TEST(LuaModelTemplates, ShownResults) {
    struct Shown {
        const char* model;
        const char* ref;
        const char* text;
    };
    const Shown cases[] = {
        {"DCF valuation", "B31", "3,337.1"},        {"DCF valuation", "B35", "33.37"},
        {"DCF valuation", "B5", "8.0%"},            {"DCF valuation", "B4", "1,000"},
        {"Linear regression", "G10", "3.060"},      {"Linear regression", "G11", "5.176"},
        {"Linear regression", "G13", "0.998"},      {"Linear regression", "G17", "51.08"},
        {"M&A accretion / dilution", "B43", "2.61"}, {"M&A accretion / dilution", "B46", "4.3%"},
        {"M&A accretion / dilution", "B47", "ACCRETIVE"}, {"M&A accretion / dilution", "B48", "16"},
        {"M&A accretion / dilution", "B25", "100%"}, {"Merger arb spread", "B8", "39.00"},
        {"Merger arb spread", "B22", "94.4%"},      {"Merger arb spread", "B27", "-2.2%"},
        {"Merger arb spread", "B28", "NEGATIVE EV"}, {"Black-Scholes (formulas)", "B25", "10.45"},
        {"Black-Scholes (formulas)", "B26", "5.57"}, {"Black-Scholes (formulas)", "B30", "0.637"},
        {"Black-Scholes (formulas)", "B31", "0.019"}, {"Black-Scholes (formulas)", "B32", "0.375"},
        {"Black-Scholes (formulas)", "B33", "-0.018"}, {"Black-Scholes (formulas)", "B34", "0.532"},
        {"Black-Scholes (formulas)", "B37", "-0.363"},
    };
    // Each model is run once and kept, since several cases read the same one. The parity check
    // after the loop relies on the Black-Scholes entry being there, so at least one case has to
    // name that model.
    std::map<std::string, Workbook> built;
    for (const Shown& c : cases) {
        if (!built.count(c.model)) built.emplace(c.model, run_model(c.model, CLASSIC_BLUE));
        EXPECT_EQ(shown(built.at(c.model).sheets[0], c.ref), c.text) << c.model << " " << c.ref;
    }
    const Cell& parity = cell_at(built.at("Black-Scholes (formulas)").sheets[0], 26, 1);
    // The raw number is tested because two decimals would hide a small parity error. The tolerance
    // allows for rounding in the floating-point sums.
    EXPECT_LT(std::fabs(parity.number), 1e-9);
}

TEST(LuaModelTemplates, RerunOverwritesOnlyTheModelsCells) {
    Workbook wb = new_workbook_record();
    new_workbook(wb);
    set_cell_from_input(wb.sheets[0], 49, 7, "keep me");  // H50, outside the model
    const std::string script = assemble_lua_template(CLASSIC_BLUE, model_source("DCF valuation"));
    run_lua_macro_with_undo(wb, "DCF valuation", script);
    // G16 is reached by five successive multiplications, which can round differently from pow, so
    // the comparison allows a few units in the last place. The expected value is about 1469.33,
    // and about 1610.51 once growth is 10%.
    EXPECT_DOUBLE_EQ(cell_at(wb.sheets[0], 15, 6).number, 1000 * std::pow(1.08, 5)) << "G16 before the change";
    // The inputs stay live: a changed growth rate reaches C16:G16 and B35.
    set_cell_from_input(wb.sheets[0], 4, 1, "0.1");
    // The edit goes straight into the sheet, so the dependent formulas are recalculated before any
    // of them is read.
    recalc_all_sheets(wb);
    EXPECT_DOUBLE_EQ(cell_at(wb.sheets[0], 15, 6).number, 1000 * std::pow(1.1, 5));
    // Kept from the edited model so that the undo at the end can be checked against the computed
    // result as well as the input.
    double per_share_at_10 = cell_at(wb.sheets[0], 34, 1).number;
    EXPECT_NE(shown(wb.sheets[0], "B35"), "33.37");
    // Taken after the manual edit, so the comparison counts only what the second run adds to the
    // stack.
    size_t groups_before = wb.undo_stack.size();
    run_lua_macro_with_undo(wb, "DCF valuation", script);
    EXPECT_EQ(wb.undo_stack.size(), groups_before + 1) << "the second run is its own undo step";
    EXPECT_EQ(cell_at(wb.sheets[0], 4, 1).number, 0.08) << "the default input written again";
    EXPECT_EQ(shown(wb.sheets[0], "B35"), "33.37");
    EXPECT_EQ(cell_at(wb.sheets[0], 49, 7).text(), "keep me");
    // Undo has to bring back the overwritten growth rate and the result that goes with it: no
    // recalculation is requested here before B35 is read.
    undo_last_action(wb);
    EXPECT_EQ(cell_at(wb.sheets[0], 4, 1).number, 0.1) << "undo returns to the edited model";
    EXPECT_DOUBLE_EQ(cell_at(wb.sheets[0], 34, 1).number, per_share_at_10);
}

// LibreOffice computes every formula of the five models from a copy without
// cached results; each agrees with our engine. The key results are checked
// again against Python's own arithmetic and statistics.
TEST(LuaModelTemplates, LibreOfficeAndPythonAgree) {
    // Both tools are optional on a machine, so their absence skips the test instead of failing it.
    // All file work happens in a temporary directory.
    if (run_command("python3 -c 'import openpyxl' 2>/dev/null") != 0) GTEST_SKIP() << "openpyxl missing";
    if (!have_program("soffice")) GTEST_SKIP() << "soffice missing";
    TempDir dir;
    std::vector<ModelCase> models = model_cases();
    std::string ours;
    for (size_t i = 0; i < models.size(); ++i) {
        Workbook wb = run_model(models[i].name, CLASSIC_BLUE);
        const Sheet& s = wb.sheets[0];
        // The save reports a problem through its optional result, so an empty one means the file
        // was written. The index in the name is the model number used by both scripts.
        ASSERT_EQ(save_xlsx(wb, dir.path / ("m" + std::to_string(i) + ".xlsx")), std::nullopt);
        // Only formula cells are exported for comparison; constants need no second engine.
        for (const auto& [key, formula] : s.formulas) {
            const Cell& c = cell_at(s, key.row, key.col);
            char buf[64];
            // Seventeen significant digits are enough to restore any double exactly, so the text
            // file adds no error of its own to the comparison.
            std::snprintf(buf, sizeof buf, "%.17g", c.number);
            // One line per formula: model number, zero-based row and column, then the value with a
            // leading "n" for a number or "t" for text. check.py splits on tabs, so text results
            // must not contain tabs or newlines.
            ours += std::to_string(i) + "\t" + std::to_string(key.row) + "\t" + std::to_string(key.col) + "\t" +
                    (c.kind == CellKind::Number ? std::string("n") + buf : "t" + std::string(c.text())) + "\n";
        }
    }
    write_file_text(dir.path / "ours.tsv", ours);
    // Loading and saving through openpyxl keeps the formulas but drops their cached results. The
    // script proves both states on one formula cell per model: the saved file has a value there,
    // the copy has none. LibreOffice thus cannot simply hand our own results back.
    write_file_text(dir.path / "strip.py", R"PY(
import openpyxl
for i in range(5):
    wb = openpyxl.load_workbook(f"m{i}.xlsx")
    wb.save(f"s{i}.xlsx")
    ref = ["B31", "G4", "B7", "B8", "B8"][i]
    assert openpyxl.load_workbook(f"m{i}.xlsx", data_only=True).active[ref].value is not None
    assert openpyxl.load_workbook(f"s{i}.xlsx", data_only=True).active[ref].value is None
)PY");
    std::string out;
    ASSERT_EQ(run_command("cd " + dir.path.string() + " && python3 strip.py 2>&1", &out), 0) << out;
    // A profile inside the temporary directory keeps the conversion apart from the user's
    // LibreOffice settings and from an instance that may be running. The export must carry
    // unrounded values, since check.py compares with a relative tolerance of 1e-9 and parses them
    // with float.
    std::string cmd = "cd " + dir.path.string() + " && soffice -env:UserInstallation=file://" + dir.path.string() +
                      "/profile --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false'"
                      " --outdir out s0.xlsx s1.xlsx s2.xlsx s3.xlsx s4.xlsx >/dev/null 2>&1";
    ASSERT_EQ(run_command(cmd), 0);
    // Works in two stages. First each exported formula result is compared with LibreOffice's; the
    // five models hold 66, 36, 23, 11 and 23 formulas, 159 in all, so the floor of 150 catches a
    // truncated list. Then key results are derived afresh from inputs written out in Python, which
    // have to follow any change to the templates' default inputs. The option prices get a wider
    // tolerance, 1e-7, than the other derived results.
    write_file_text(dir.path / "check.py", R"PY(
import csv, math, statistics
sheets = []
for i in range(5):
    with open(f"out/s{i}.csv", newline="", encoding="utf-8") as f:
        sheets.append(list(csv.reader(f)))
def lo(i, row, col):
    rows = sheets[i]
    return rows[row][col] if row < len(rows) and col < len(rows[row]) else ""
def number(text):
    # Raw values keep a percent format's sign.
    return float(text[:-1]) / 100 if text.endswith("%") else float(text)
checked = 0
for line in open("ours.tsv", encoding="utf-8"):
    i, row, col, value = line.rstrip("\n").split("\t")
    i, row, col = int(i), int(row), int(col)
    theirs = lo(i, row, col)
    if value[0] == "n":
        a, b = float(value[1:]), number(theirs)
        assert math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-12), (i, row, col, a, theirs)
    else:
        assert value[1:] == theirs, (i, row, col, value, theirs)
    checked += 1
assert checked > 150, checked
def num(i, ref):
    col = ord(ref[0]) - 65
    return number(lo(i, int(ref[1:]) - 1, col))
# DCF: five years of free cash flow at 16.75% of revenue, discounted at 9%.
fcf = [1000 * 1.08 ** t * (0.25 * (1 - 0.21) + 0.05 - 0.06 - 0.02) for t in range(6)]
ev = sum(fcf[t] / 1.09 ** t for t in range(1, 6)) + fcf[5] * 1.025 / (0.09 - 0.025) / 1.09 ** 5
assert math.isclose(num(0, "B31"), ev, rel_tol=1e-12), (num(0, "B31"), ev)
# Regression: Python's statistics module.
xs = list(range(1, 13))
ys = [7.9, 11.5, 14.2, 17.8, 20.1, 24.3, 26.0, 30.2, 32.4, 36.1, 38.0, 42.3]
fit = statistics.linear_regression(xs, ys)
assert math.isclose(num(1, "G10"), fit.slope, rel_tol=1e-12)
assert math.isclose(num(1, "G11"), fit.intercept, rel_tol=1e-12)
assert math.isclose(num(1, "G13"), statistics.correlation(xs, ys) ** 2, rel_tol=1e-12)
# Accretion: the deal's pro-forma EPS against the acquirer's.
price = 30 * 1.3 * 100
eps = 500 / 200
debt, cash = price * 0.3, price * 0.2
income = 500 + 150 + 50 * 0.75 - debt * 0.06 * 0.75 - cash * 0.02 * 0.75
shares = 200 + price * 0.5 / 50
assert math.isclose(num(2, "B46"), income / shares / eps - 1, rel_tol=1e-12)
# Merger arb: implied probability of close.
deal = 25 + 0.2 * 70
assert math.isclose(num(3, "B22"), (38.5 - 30) / (deal - 30), rel_tol=1e-12)
# Black-Scholes with the normal distribution from the error function.
S, K, T, v, r = 100.0, 100.0, 1.0, 0.2, 0.05
N = lambda x: 0.5 * (1 + math.erf(x / math.sqrt(2)))
d1 = (math.log(S / K) + (r + v * v / 2) * T) / (v * math.sqrt(T))
d2 = d1 - v * math.sqrt(T)
call = S * N(d1) - K * math.exp(-r * T) * N(d2)
put = K * math.exp(-r * T) * N(-d2) - S * N(-d1)
assert math.isclose(num(4, "B25"), call, rel_tol=1e-7), (num(4, "B25"), call)
assert math.isclose(num(4, "B26"), put, rel_tol=1e-7), (num(4, "B26"), put)
assert math.isclose(call - put, S - K * math.exp(-r * T), rel_tol=1e-12)
assert abs(num(4, "B27")) < 1e-9
print("checked", checked)
)PY");
    // Clears what strip.py printed, so a failure message shows only what check.py reports.
    out.clear();
    EXPECT_EQ(run_command("cd " + dir.path.string() + " && python3 check.py 2>&1", &out), 0) << out;
}
