// The graphic side of the script UI layer. Windows are drawn by the window
// layer's front-ends, so the graphic library only decides whether the windows
// of loaded packages are shown on the desktop. UI thread only.
#pragma once

#include <cstdint>

// The parameter block of the graphic library: nine 32-bit fields.
struct XLGraphicParam {
    // 1: windows of packages loaded afterwards are opened on the desktop
    // (platform/desktop.h); 0: they are built but not shown.
    int32_t showWindows;
    // Not read; filled with 0. The block keeps its nine fields so that callers
    // that fill it field by field stay valid.
    int32_t reserved[8];
};

// Fills the block with the defaults (every field 0). Returns 0; 1 for a null
// block.
int XL_PrepareGraphicParam(XLGraphicParam* param);
// Starts the graphic library with the block's settings; a second call takes
// the new settings. Returns 0; 1 for a null block.
int XL_InitGraphicLib(const XLGraphicParam* param);
// Font rendering is the terminal's or the reader's business here, so this
// switch has no effect. Returns 0.
int XL_SetFreeTypeEnabled(int enabled);
