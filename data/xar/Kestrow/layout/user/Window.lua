-- The window's own handlers: captions when it loads, and what its buttons,
-- its check box and its close request do.

local host = nil

local function Host()
  if host == nil then
    host = GetGlobalObject("ZIRadezuvu.Object.Factory"):CreateInstance("ZIRadezuvuObject")
  end
  return host
end

local function Text(key)
  return Host():GetUIText(key)
end

function RegisterObject()
  Host():Trace("Window.lua: host object ready")
end

function OnLoad(window)
  window:SetTitle(Text("TITLE"))
  local captions = {
    SaveLocationLabel = "STATIC_SAVELOC",
    ButtonBrowse = "BUTTON_BROWSE",
    Shutdown = "CHECK_SHUTDOWN",
    ButtonStart = "BUTTON_START",
    ButtonStop = "BUTTON_STOP",
    ButtonSetup = "BUTTON_SETUP",
    FrontPage = "LINK_FRONT_PAGE",
    ButtonClose = "BUTTON_CLOSE",
  }
  for name, key in pairs(captions) do
    window:GetControl(name):SetText(Text(key))
  end
end

function OnBrowse(button)
  local folder = Host():Selloc()
  if folder ~= "" then
    GetGlobalObject("Kestrow.MainWnd"):GetControl("SaveLocation"):SetText(folder)
  end
end

function OnShutdown(box)
  -- 1 turns the shutdown on; anything else turns it off.
  Host():SetShutdown(box:IsChecked() and 1 or 2)
end

function OnStart(button)
  Host():Start()
end

function OnStop(button)
  Host():Stop()
end

function OnSetup(button)
  Host():Setup()
end

function OnFrontPage(button)
  Host():OpenURL(Host():GetFrontPageUrl() or "")
end

function OnClose()
  Host():Close()
end
