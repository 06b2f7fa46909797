-- podofoimpose plan (lua interpreter): 2-up saddle-stitch booklet on
-- landscape A4 sheets. podofoimpose sets PageCount, SourceWidth and
-- SourceHeight (from the first page); the plan sets the sheet size, the
-- Scale, and one record per placed page: source page, sheet side, rotation
-- and the offsets, which podofoimpose multiplies by Scale.
PageWidth = 841.89
PageHeight = 595.28
Scale = math.min((PageWidth / 2) / SourceWidth, PageHeight / SourceHeight)
local xgap = (PageWidth / 2 - SourceWidth * Scale) / 2
local ygap = (PageHeight - SourceHeight * Scale) / 2
local lx, rx, y = xgap / Scale, (PageWidth / 2 + xgap) / Scale, ygap / Scale
local padded = PageCount + (4 - PageCount % 4) % 4
local side = 0
for s = 0, math.floor(padded / 4) - 1 do
  -- Records naming a page past the end are blank halves; podofoimpose
  -- drops them.
  side = side + 1
  PushRecord(padded - 2 * s, side, 0, lx, y)
  PushRecord(2 * s + 1, side, 0, rx, y)
  side = side + 1
  PushRecord(2 * s + 2, side, 0, lx, y)
  PushRecord(padded - 2 * s - 1, side, 0, rx, y)
end
