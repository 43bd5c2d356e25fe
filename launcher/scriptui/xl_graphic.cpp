/*
 * Fills and applies the graphic parameter block; only showWindows is read, and it decides whether
 * windows of packages loaded later are shown.
 */
#include "scriptui/xl_graphic.h"

#include "scriptui/script_engine.h"

int XL_PrepareGraphicParam(XLGraphicParam* param) {
    if (param == nullptr) {
        return 1;
    }
    *param = XLGraphicParam{};
    return 0;
}

int XL_InitGraphicLib(const XLGraphicParam* param) {
    if (param == nullptr) {
        return 1;
    }
    ScriptEngine& engine = ScriptEngine::instance();
    engine.assertOwnerThread();
    engine.showWindows = param->showWindows != 0;
    return 0;
}

int XL_SetFreeTypeEnabled(int) { return 0; }
