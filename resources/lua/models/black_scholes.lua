-- Black-Scholes (formulas): European call and put prices with dividends,
-- put-call parity and the Greeks, all as live formulas. Negation is written
-- as a subtraction from 0.

-- Cells
set(1, 1, "Black-Scholes-Merton — Price & Greeks (live formulas)")
local rows = {
  { 3, "INPUTS" },
  { 4, "Spot (S)", 100 },
  { 5, "Strike (K)", 100 },
  { 6, "Days to expiry", 365 },
  { 7, "Days per year", 365 },
  { 8, "Time to expiry (yrs)", "=B6/B7" },
  { 9, "Volatility (sigma)", 0.20 },
  { 10, "Risk-free rate (r)", 0.05 },
  { 11, "Dividend yield (q)", 0.00 },
  { 13, "INTERMEDIATES" },
  { 14, "d1", "=(LN(B4/B5)+(B10-B11+B9*B9/2)*B8)/(B9*SQRT(B8))" },
  { 15, "d2", "=B14-B9*SQRT(B8)" },
  { 16, "N(d1)", "=NORMSDIST(B14)" },
  { 17, "N(d2)", "=NORMSDIST(B15)" },
  { 18, "N(-d1)", "=NORMSDIST(0-B14)" },
  { 19, "N(-d2)", "=NORMSDIST(0-B15)" },
  { 20, "phi(d1)", "=EXP(0-B14*B14/2)/SQRT(2*PI())" },
  { 21, "exp(-rT)", "=EXP(0-B10*B8)" },
  { 22, "exp(-qT)", "=EXP(0-B11*B8)" },
  { 24, "PRICE" },
  { 25, "Call", "=B4*B22*B16-B5*B21*B17" },
  { 26, "Put", "=B5*B21*B19-B4*B22*B18" },
  { 27, "Parity check (~0)", "=B25-B26-(B4*B22-B5*B21)" },
  { 29, "GREEKS (call)" },
  { 30, "Delta", "=B22*B16" },
  { 31, "Gamma", "=B22*B20/(B4*B9*SQRT(B8))" },
  { 32, "Vega (per 1 vol pt)", "=B4*B22*B20*SQRT(B8)/100" },
  { 33, "Theta (per day)", "=(0-B4*B22*B20*B9/(2*SQRT(B8))-B10*B5*B21*B17+B11*B4*B22*B16)/B7" },
  { 34, "Rho (per 1%)", "=B5*B8*B21*B17/100" },
  { 36, "GREEKS (put)" },
  { 37, "Delta", "=0-B22*B18" },
  { 38, "Gamma", "=B31" },
  { 39, "Vega (per 1 vol pt)", "=B32" },
  { 40, "Theta (per day)", "=(0-B4*B22*B20*B9/(2*SQRT(B8))+B10*B5*B21*B19-B11*B4*B22*B18)/B7" },
  { 41, "Rho (per 1%)", "=0-B5*B8*B21*B19/100" },
}
for _, row in ipairs(rows) do
  set(row[1], 1, row[2])
  if row[3] ~= nil then set(row[1], 2, row[3]) end
end

-- Styling
col_width(1, 160)
title(1, 1)
for _, r in ipairs({ 3, 13, 24, 29, 36 }) do header(r, 1, 2) end
inputs(4, 2, 7, 2)
inputs(9, 2, 11, 2)
sty(4, 2, 5, 2, { decimals = 2 })
sty(8, 2, 8, 2, { decimals = 3, thousands = false })
sty(9, 2, 11, 2, { percent = 1 })
sty(14, 2, 22, 2, { decimals = 4, thousands = false })
sty(25, 2, 27, 2, { decimals = 2 })
sty(25, 1, 26, 2, { bold = true, fill = ACCENT_FILL, color = ACCENT })
sty(30, 2, 34, 2, { decimals = 3, thousands = false })
sty(37, 2, 41, 2, { decimals = 3, thousands = false })

print("Black-Scholes built — call B25, put B26, parity check B27, Greeks B30:B41")
