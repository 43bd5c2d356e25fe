-- The functions the launcher calls. Each receives one table: the launcher's
-- arguments at positions 1 to n (texts as UTF-8 strings, numbers as numbers).

local host = nil

-- The launcher's host object, made on first use.
local function Host()
  if host == nil then
    host = GetGlobalObject("ZIRadezuvu.Object.Factory"):CreateInstance("ZIRadezuvuObject")
  end
  return host
end

local function Control(name)
  return GetGlobalObject("Kestrow.MainWnd"):GetControl(name)
end

-- A switch from the launcher: 1 is on, 0 is off.
local function On(value)
  return value ~= nil and value ~= 0
end

function RegisterObject()
  Host():Trace("API.lua: host object ready")
end

function SetSoftwareInfo(args)
  Control("ProductName"):SetText(args[1] or "")
  Control("ProductId"):SetText(Host():GetUIText("STATIC_PROJECT") .. ": " .. (args[2] or ""))
end

function SetSaveLocation(args)
  Control("SaveLocation"):SetText(args[1] or "")
end

function SetSpaceInNeed(args)
  Control("SpaceInNeed"):SetText(args[1] or "")
end

function SetSpaceNotEnough(args)
  Control("SpaceInNeed"):SetText(Host():GetUIText("ERROR_SPACE_NOT_ENOGH"))
end

function SetFilesystemError(args)
  Control("SpaceInNeed"):SetText(Host():GetUIText("ERROR_NOT_NTFS"))
end

function SetProgressTotal(args)
  Control("Progress"):SetRange(0, args[1] or 100)
end

function SetProgressPosition(args)
  Control("Progress"):SetPosition(args[1] or 0)
end

function SetProgressInformation(args)
  Control("Status"):SetText(args[1] or "")
end

function EnableButton(args)
  local button = Control(args[1] or "")
  if button ~= nil then
    button:Enable(On(args[2]))
  end
end

function ShowButton(args)
  local button = Control(args[1] or "")
  if button ~= nil then
    button:Show(On(args[2]))
  end
end

function BringToFront(args)
  GetGlobalObject("Kestrow.MainWnd"):BringToFront()
end
