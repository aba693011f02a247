-- Merger arb spread: the spread to the deal value, its annualised return, the
-- downside if the deal breaks, the market-implied odds of closing and the
-- expected return at your own odds.

-- Cells
set(1, 1, "Merger Arbitrage — Spread, Risk & Implied Odds")
local rows = {
  { 3, "DEAL TERMS" },
  { 4, "Target price (current)", 38.50 },
  { 5, "Cash per share ($)", 25.00 },
  { 6, "Exchange ratio (acq/tgt)", 0.20 },
  { 7, "Acquirer price", 70.00 },
  { 8, "Deal value per share", "=B5+B6*B7" },
  { 9, "Unaffected price (pre-bid)", 30.00 },
  { 11, "SPREAD" },
  { 12, "Gross spread ($)", "=B8-B4" },
  { 13, "Gross spread (%)", "=B12/B4" },
  { 14, "Days to close", 90 },
  { 15, "Dividends collected ($)", 0 },
  { 16, "Annualised return (%)", "=(B12+B15)/B4*365/B14" },
  { 18, "RISK" },
  { 19, "Downside if deal breaks ($)", "=B9-B4" },
  { 20, "Downside (%)", "=B19/B4" },
  { 21, "Reward / risk", "=B13/ABS(B20)" },
  { 22, "Market-implied prob. of close", "=(B4-B9)/(B8-B9)" },
  { 24, "YOUR VIEW" },
  { 25, "Your prob. of close", 0.85 },
  { 26, "Expected value per share", "=B25*B8+(1-B25)*B9" },
  { 27, "Expected return (%)", "=B26/B4-1" },
  { 28, "Verdict", '=IF(B27>0,"POSITIVE EV","NEGATIVE EV")' },
}
for _, row in ipairs(rows) do
  set(row[1], 1, row[2])
  if row[3] ~= nil then set(row[1], 2, row[3]) end
end

-- Styling
col_width(1, 220)
title(1, 1)
for _, r in ipairs({ 3, 11, 18, 24 }) do header(r, 1, 2) end
inputs(4, 2, 7, 2)
inputs(9, 2, 9, 2)
inputs(14, 2, 15, 2)
inputs(25, 2, 25, 2)
sty(4, 2, 9, 2, { decimals = 2 })
sty(6, 2, 6, 2, { decimals = 2, thousands = false })
sty(12, 2, 12, 2, { decimals = 2 })
sty(13, 2, 13, 2, { percent = 1 })
sty(15, 2, 15, 2, { decimals = 2 })
sty(16, 2, 16, 2, { percent = 1 })
sty(19, 2, 19, 2, { decimals = 2 })
sty(20, 2, 20, 2, { percent = 1 })
sty(21, 2, 21, 2, { decimals = 2, thousands = false })
sty(22, 2, 22, 2, { percent = 1 })
sty(25, 2, 25, 2, { percent = 0 })
sty(26, 2, 26, 2, { decimals = 2 })
sty(27, 2, 27, 2, { percent = 1 })
sty(22, 1, 22, 2, { bold = true })
sty(27, 1, 28, 2, { bold = true })
sty(28, 1, 28, 2, { fill = ACCENT_FILL, color = ACCENT })

print("Merger arb built — deal value B8, implied prob B22, expected return B27")
