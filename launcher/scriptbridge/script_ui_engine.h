// The script window's engine as the controller's start-up sees it: start it,
// make the host object known, run the user scripts' start-up and load the
// layout package; afterwards the functions of API.lua can be called. The
// script layer provides it. UI thread only.
#pragma once

#include "scriptbridge/script_calls.h"

class ScriptUiEngine {
  public:
    virtual ~ScriptUiEngine() = default;

    // Starts the engine, registers the host object (which runs every user
    // script's start-up) and loads the layout package. True when the engine
    // started: its window is then the user's window.
    virtual bool Start() = 0;
    // The functions of API.lua; valid once Start returned true, for the
    // engine's life.
    virtual ScriptFunctions& Functions() = 0;
};
