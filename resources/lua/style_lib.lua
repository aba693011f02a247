
-- Style helpers put before every model template. STYLE comes from the chosen
-- preset; an absent one counts as an empty table.
local STYLE = type(STYLE) == "table" and STYLE or {}
local ACCENT = STYLE.accent or "#1F4E79"
local ACCENT_FILL = STYLE.fill or "#DDEBF7"
local INPUT = STYLE.input or "#1155CC"
local PLAIN = STYLE.plain and true or false

-- style() unless the preset is Plain: then values and widths only.
local function sty(r1, c1, r2, c2, opts)
  if PLAIN then return end
  style(r1, c1, r2, c2, opts)
end

local function title(r, c1, c2)
  sty(r, c1, r, c2 or c1, { bold = true, size = 15, color = ACCENT })
end

local function header(r, c1, c2)
  sty(r, c1, r, c2 or c1, { bold = true, fill = ACCENT_FILL, color = ACCENT })
end

local function inputs(r1, c1, r2, c2)
  sty(r1, c1, r2, c2, { color = INPUT })
end
