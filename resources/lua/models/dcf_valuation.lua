-- DCF valuation: five projected years of free cash flow, discounted at the
-- WACC, with a growing terminal value. Inputs are in B4:B12, B32 and B34.

-- Cells
set(1, 1, "Discounted Cash Flow (DCF) Model")
set(3, 1, "Assumptions")
local assumptions = {
  { "Base revenue", 1000 },
  { "Revenue growth", 0.08 },
  { "EBIT margin", 0.25 },
  { "Tax rate", 0.21 },
  { "D&A % of revenue", 0.05 },
  { "CapEx % of revenue", 0.06 },
  { "Chg NWC % of revenue", 0.02 },
  { "WACC", 0.09 },
  { "Terminal growth", 0.025 },
}
for i, a in ipairs(assumptions) do
  set(3 + i, 1, a[1])
  set(3 + i, 2, a[2])
end

local YEARS = 5
local LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
local function letter(col) return LETTERS:sub(col, col) end

local labels = { "Year", "Revenue", "EBIT", "Taxes", "NOPAT", "(+) D&A", "(-) CapEx",
                 "(-) Chg NWC", "Free cash flow", "Discount factor", "PV of FCF" }
for i, label in ipairs(labels) do set(14 + i, 1, label) end

for year = 0, YEARS do
  local col = 2 + year
  local X, P = letter(col), letter(col - 1)
  set(15, col, year)
  if year == 0 then
    set(16, col, "=B4")
  else
    set(16, col, "=" .. P .. "16*(1+B5)")
  end
  set(17, col, "=" .. X .. "16*B6")
  set(18, col, "=" .. X .. "17*B7")
  set(19, col, "=" .. X .. "17-" .. X .. "18")
  set(20, col, "=" .. X .. "16*B8")
  set(21, col, "=" .. X .. "16*B9")
  set(22, col, "=" .. X .. "16*B10")
  set(23, col, "=" .. X .. "19+" .. X .. "20-" .. X .. "21-" .. X .. "22")
  set(24, col, "=1/(1+B11)^" .. X .. "15")
  set(25, col, "=" .. X .. "23*" .. X .. "24")
end

local LAST, FIRST = letter(2 + YEARS), letter(3)
local valuation = {
  { "Terminal value (yr " .. YEARS .. ")", "=" .. LAST .. "23*(1+B12)/(B11-B12)" },
  { "PV of terminal value", "=B28*" .. LAST .. "24" },
  { "PV of FCF (yr 1-" .. YEARS .. ")", "=SUM(" .. FIRST .. "25:" .. LAST .. "25)" },
  { "Enterprise value", "=B30+B29" },
  { "Less: net debt", 0 },
  { "Equity value", "=B31-B32" },
  { "Shares outstanding", 100 },
  { "Value per share", "=B33/B34" },
}
for i, v in ipairs(valuation) do
  set(27 + i, 1, v[1])
  set(27 + i, 2, v[2])
end

-- Styling
col_width(1, 150)
title(1, 1)
header(3, 1, 2)
inputs(4, 2, 12, 2)
sty(4, 2, 4, 2, { decimals = 0 })
sty(5, 2, 12, 2, { percent = 1 })
header(15, 1, 7)
sty(15, 2, 15, 7, { align = "center" })
sty(16, 2, 23, 7, { decimals = 1 })
sty(24, 2, 24, 7, { decimals = 2, thousands = false })
sty(25, 2, 25, 7, { decimals = 1 })
sty(23, 1, 23, 7, { bold = true })
inputs(32, 2, 32, 2)
inputs(34, 2, 34, 2)
sty(28, 2, 34, 2, { decimals = 1 })
sty(31, 1, 31, 2, { bold = true })
sty(33, 1, 33, 2, { bold = true })
sty(35, 1, 35, 2, { bold = true, fill = ACCENT_FILL, color = ACCENT })
sty(35, 2, 35, 2, { decimals = 2 })

print("DCF built — enterprise value in B31, value per share in B35")
