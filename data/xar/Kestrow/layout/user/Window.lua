-- The window's own handlers: captions when it loads, and what its buttons,
-- its check box and its close request do.

local host = GetGlobalObject("ZIRadezuvu.Object.Factory"):CreateInstance("ZIRadezuvuObject")

local function Text(key)
  return host:GetUIText(key)
end

function RegisterObject()
  host:Trace("Window.lua: host object ready")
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
  local folder = host:Selloc()
  if folder ~= "" then
    GetGlobalObject("Kestrow.MainWnd"):GetControl("SaveLocation"):SetText(folder)
  end
end

function OnShutdown(box)
  -- 1 turns the shutdown on; anything else turns it off.
  host:SetShutdown(box:IsChecked() and 1 or 2)
end

function OnStart(button)
  host:Start()
end

function OnStop(button)
  host:Stop()
end

function OnSetup(button)
  host:Setup()
end

function OnFrontPage(button)
  host:OpenURL(host:GetFrontPageUrl() or "")
end

function OnClose()
  host:Close()
end
