-- M&A accretion / dilution: the acquirer's pro-forma EPS after buying the
-- target with a mix of stock, new debt and cash, and the synergies at which
-- the deal breaks even.

-- Cells
set(1, 1, "M&A Accretion / (Dilution) Analysis")
local rows = {
  { 3, "ACQUIRER" },
  { 4, "Share price", 50 },
  { 5, "Shares outstanding (m)", 200 },
  { 6, "Net income ($m)", 500 },
  { 7, "EPS", "=B6/B5" },
  { 8, "Market cap ($m)", "=B4*B5" },
  { 9, "P/E", "=B4/B7" },
  { 11, "TARGET" },
  { 12, "Unaffected share price", 30 },
  { 13, "Shares outstanding (m)", 100 },
  { 14, "Net income ($m)", 150 },
  { 15, "EPS", "=B14/B13" },
  { 16, "Offer premium", 0.30 },
  { 17, "Offer price per share", "=B12*(1+B16)" },
  { 18, "Equity purchase price ($m)", "=B17*B13" },
  { 19, "Implied P/E paid", "=B17/B15" },
  { 21, "FINANCING" },
  { 22, "% stock", 0.50 },
  { 23, "% new debt", 0.30 },
  { 24, "% cash on hand", 0.20 },
  { 25, "Check (must be 1.00)", "=B22+B23+B24" },
  { 26, "Cost of new debt", 0.06 },
  { 27, "Yield forgone on cash", 0.02 },
  { 28, "Tax rate", 0.25 },
  { 29, "Pre-tax synergies ($m)", 50 },
  { 31, "DEAL MECHANICS" },
  { 32, "Stock consideration ($m)", "=B18*B22" },
  { 33, "New shares issued (m)", "=B32/B4" },
  { 34, "New debt raised ($m)", "=B18*B23" },
  { 35, "Cash used ($m)", "=B18*B24" },
  { 36, "After-tax synergies", "=B29*(1-B28)" },
  { 37, "After-tax interest on debt", "=B34*B26*(1-B28)" },
  { 38, "After-tax interest forgone", "=B35*B27*(1-B28)" },
  { 40, "PRO FORMA" },
  { 41, "Pro-forma net income ($m)", "=B6+B14+B36-B37-B38" },
  { 42, "Pro-forma shares (m)", "=B5+B33" },
  { 43, "Pro-forma EPS", "=B41/B42" },
  { 44, "Acquirer standalone EPS", "=B7" },
  { 45, "Accretion / (dilution) $", "=B43-B44" },
  { 46, "Accretion / (dilution) %", "=B43/B44-1" },
  { 47, "Verdict", '=IF(B43>B44,"ACCRETIVE","DILUTIVE")' },
  { 48, "Breakeven pre-tax synergies ($m)", "=(B44*B42-(B6+B14-B37-B38))/(1-B28)" },
}
for _, row in ipairs(rows) do
  set(row[1], 1, row[2])
  if row[3] ~= nil then set(row[1], 2, row[3]) end
end

-- Styling
col_width(1, 220)
title(1, 1)
for _, r in ipairs({ 3, 11, 21, 31, 40 }) do header(r, 1, 2) end
inputs(4, 2, 6, 2)
inputs(12, 2, 14, 2)
inputs(16, 2, 16, 2)
inputs(22, 2, 24, 2)
inputs(26, 2, 29, 2)
sty(4, 2, 9, 2, { decimals = 2 })
sty(12, 2, 19, 2, { decimals = 2 })
sty(16, 2, 16, 2, { percent = 0 })
sty(22, 2, 25, 2, { percent = 0 })
sty(26, 2, 28, 2, { percent = 1 })
sty(29, 2, 29, 2, { decimals = 0 })
sty(32, 2, 38, 2, { decimals = 1 })
sty(41, 2, 45, 2, { decimals = 2 })
sty(43, 1, 43, 2, { bold = true })
sty(46, 2, 46, 2, { percent = 1 })
sty(46, 1, 47, 2, { bold = true })
sty(48, 1, 48, 2, { bold = true, fill = ACCENT_FILL, color = ACCENT })
sty(48, 2, 48, 2, { decimals = 0 })

print("Accretion/dilution built — pro-forma EPS B43, accretion % B46, breakeven synergies B48")
