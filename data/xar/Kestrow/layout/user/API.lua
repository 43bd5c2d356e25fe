-- The functions the launcher calls. Each receives one table: the launcher's
-- arguments at positions 1 to n (texts as UTF-8 strings, numbers as numbers).

-- The launcher registers its factory before any user script runs.
local host = GetGlobalObject("ZIRadezuvu.Object.Factory"):CreateInstance("ZIRadezuvuObject")

local function Control(name)
  return GetGlobalObject("Kestrow.MainWnd"):GetControl(name)
end

-- A switch from the launcher: 1 is on, 0 is off.
local function On(value)
  return value ~= nil and value ~= 0
end

function RegisterObject()
  host:Trace("API.lua: host object ready")
end

function SetSoftwareInfo(args)
  Control("ProductName"):SetText(args[1] or "")
  Control("ProductId"):SetText(host:GetUIText("STATIC_PROJECT") .. ": " .. (args[2] or ""))
end

-- A function that shows the launcher's text {text} in the named control.
local function ShowsIn(name)
  return function(args)
    Control(name):SetText(args[1] or "")
  end
end

SetSaveLocation = ShowsIn("SaveLocation")
SetSpaceInNeed = ShowsIn("SpaceInNeed")

function SetSpaceNotEnough(args)
  Control("SpaceInNeed"):SetText(host:GetUIText("ERROR_SPACE_NOT_ENOGH"))
end

function SetFilesystemError(args)
  Control("SpaceInNeed"):SetText(host:GetUIText("ERROR_NOT_NTFS"))
end

function SetProgressTotal(args)
  Control("Progress"):SetRange(0, args[1] or 100)
end

function SetProgressPosition(args)
  Control("Progress"):SetPosition(args[1] or 0)
end

SetProgressInformation = ShowsIn("Status")

-- Applies the switch of {button name, 1 or 0} to a button the window has.
local function Switch(args, apply)
  local button = Control(args[1] or "")
  if button ~= nil then
    apply(button, On(args[2]))
  end
end

function EnableButton(args)
  Switch(args, function(button, on) button:Enable(on) end)
end

function ShowButton(args)
  Switch(args, function(button, on) button:Show(on) end)
end

-- Where the download is and how long it takes, beside the status line;
-- launchers that do not call these leave the two lines empty.
SetStage = ShowsIn("Stage")
SetTimeLeft = ShowsIn("TimeLeft")

-- The title with the percentage while downloading, the plain title otherwise.
function SetTitle(args)
  GetGlobalObject("Kestrow.MainWnd"):SetTitle(args[1] or "")
end

function BringToFront(args)
  GetGlobalObject("Kestrow.MainWnd"):BringToFront()
end
