/*
 * Fixed screen for front-ends without a display: the whole screen is work area and the pointer
 * sits in its middle.
 */
#include "platform/front_end.h"

ScreenMetrics FrontEnd::screen() const {
    ScreenMetrics metrics;
    metrics.width = kDefaultScreenWidth;
    metrics.height = kDefaultScreenHeight;
    metrics.workArea = {0, 0, kDefaultScreenWidth, kDefaultScreenHeight};
    metrics.pointerX = kDefaultScreenWidth / 2;
    metrics.pointerY = kDefaultScreenHeight / 2;
    return metrics;
}
