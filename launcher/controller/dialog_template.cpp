#include "controller/dialog_template.h"

void ApplyDialogTemplate(Window& window, DialogTemplate which) {
    using namespace dialog_item;
    const bool debug = which == DialogTemplate::Debug;
    // Dialog units of the templates.
    window.setBounds(debug ? WindowBounds{0, 0, 454, 289} : WindowBounds{0, 0, 269, 153});
    window.setStyle(WindowStyle::AppWindow);
    // Start-up puts the catalogue's title in its place.
    window.setTitle(L"Kestrow");

    // Front-ends lay controls out in this order: labelled boxes first, then
    // the list, the progress and the two text lines, and the buttons.
    window.addControl(ControlKind::StaticText, kProjectLabel, {}, L"项目");
    window.addControl(ControlKind::ReadOnlyEdit, kProject);
    window.addControl(ControlKind::StaticText, kSaveLocationLabel, {}, L"保存位置");
    window.addControl(ControlKind::ReadOnlyEdit, kSaveLocation);
    window.addControl(ControlKind::ListView, kPartsList).setVisible(debug);
    window.addControl(ControlKind::ProgressBar, kProgress);
    window.addControl(ControlKind::StaticText, kStatus);
    window.addControl(ControlKind::StaticText, kHint, {}, L"提示");
    // Download, and Install once the package is extracted, take the focus.
    window.addControl(ControlKind::PushButton, kStart, {}, L"下载").setPrimary(true);
    window.addControl(ControlKind::PushButton, kStop, {}, L"停止");
    window.addControl(ControlKind::PushButton, kSetup, {}, L"安装").setPrimary(true);
    window.addControl(ControlKind::PushButton, kBrowse, {}, L"...");
}
