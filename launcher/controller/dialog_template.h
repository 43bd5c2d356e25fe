// The controller's two dialog templates as window models: 102, the small
// window used normally, whose parts list is hidden, and 103, the larger debug
// window with the parts list visible. Both have the same controls with the
// same ids and their initial captions; start-up replaces most of them.
#pragma once

#include "platform/window.h"

namespace dialog_item {
inline constexpr int kStart = 1000;
inline constexpr int kProject = 1001;
inline constexpr int kSetup = 1005;
inline constexpr int kProgress = 1006;
inline constexpr int kStop = 1007;
inline constexpr int kStatus = 1008;
inline constexpr int kPartsList = 1009;
inline constexpr int kBrowse = 1010;
inline constexpr int kSaveLocationLabel = 1011;
inline constexpr int kSaveLocation = 1012;
inline constexpr int kHint = 1013;
inline constexpr int kProjectLabel = -1;
}  // namespace dialog_item

enum class DialogTemplate { Normal = 102, Debug = 103 };

// Gives an empty window the template's caption, size, style and controls. UI
// thread.
void ApplyDialogTemplate(Window& window, DialogTemplate which);
