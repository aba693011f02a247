-- Linear regression: ordinary least squares over twelve (x, y) points, with
-- fitted values, residuals, the statistics and a prediction at G16.

-- Cells
set(1, 1, "Linear Regression (OLS)")
local headers = { { 1, "x" }, { 2, "y" }, { 3, "Fitted y" }, { 4, "Residual" }, { 6, "Statistic" }, { 7, "Value" } }
for _, h in ipairs(headers) do set(3, h[1], h[2]) end

local ys = { 7.9, 11.5, 14.2, 17.8, 20.1, 24.3, 26.0, 30.2, 32.4, 36.1, 38.0, 42.3 }
for i, y in ipairs(ys) do
  local r = 3 + i
  set(r, 1, i)
  set(r, 2, y)
  set(r, 3, "=$G$11+$G$10*A" .. r)
  set(r, 4, "=B" .. r .. "-C" .. r)
end

local stats = {
  { 4, "n", "=COUNT(A4:A15)" },
  { 5, "Sum x", "=SUM(A4:A15)" },
  { 6, "Sum y", "=SUM(B4:B15)" },
  { 7, "Sum xy", "=SUMPRODUCT(A4:A15,B4:B15)" },
  { 8, "Sum x^2", "=SUMPRODUCT(A4:A15,A4:A15)" },
  { 9, "Sum y^2", "=SUMPRODUCT(B4:B15,B4:B15)" },
  { 10, "Slope (b)", "=(G4*G7-G5*G6)/(G4*G8-G5^2)" },
  { 11, "Intercept (a)", "=(G6-G10*G5)/G4" },
  { 12, "r", "=(G4*G7-G5*G6)/SQRT((G4*G8-G5^2)*(G4*G9-G6^2))" },
  { 13, "R^2", "=G12^2" },
  { 14, "Std error", "=SQRT(SUMPRODUCT(D4:D15,D4:D15)/(G4-2))" },
  { 16, "Predict at x =", 15 },
  { 17, "Predicted y", "=G11+G10*G16" },
}
for _, s in ipairs(stats) do
  set(s[1], 6, s[2])
  set(s[1], 7, s[3])
end

-- Styling
col_width(6, 110)
title(1, 1)
header(3, 1, 4)
header(3, 6, 7)
inputs(4, 1, 15, 2)
sty(4, 3, 15, 4, { decimals = 2, thousands = false })
sty(4, 7, 9, 7, { decimals = 1 })
sty(10, 7, 14, 7, { decimals = 3, thousands = false })
sty(13, 6, 13, 7, { bold = true })
inputs(16, 7, 16, 7)
sty(17, 6, 17, 7, { bold = true, fill = ACCENT_FILL, color = ACCENT })
sty(17, 7, 17, 7, { decimals = 2, thousands = false })

print("Regression built — slope G10, intercept G11, R^2 G13, prediction G17")
