/*
 * Sends each view change to the dialog's controls, found by their template ids, and to the script
 * window through ScriptCalls, so both windows show the same state. The stage, the time left and
 * button visibility reach only the script window.
 */
#include "controller/download_view.h"

#include "controller/dialog_template.h"

void DownloadView::setStatusLine(const std::wstring& line) {
    dialog.control(dialog_item::kStatus)->setCaption(line);
    scripts.SetProgressInformation(line);
}

void DownloadView::setProgress(double percent) {
    // The bar takes an int, so 42.9 percent shows as 42 in the dialog while the script window gets
    // 42.9.
    dialog.control(dialog_item::kProgress)->setPosition(static_cast<int>(percent));
    scripts.SetProgressPosition(percent);
}

void DownloadView::enable(DownloadButton button, bool enable) {
    // The dialog button and the script window's button of the same name are enabled together.
    dialogButton(button)->setEnabled(enable);
    scripts.EnableButton(scriptButton(button), enable);
}

void DownloadView::show(DownloadButton button, bool show) {
    scripts.ShowButton(scriptButton(button), show);
}

void DownloadView::setStage(const std::wstring& text) { scripts.SetStage(text); }

void DownloadView::setTimeLeft(const std::wstring& text) { scripts.SetTimeLeft(text); }

void DownloadView::setTitle(const std::wstring& title) {
    dialog.setTitle(title);
    scripts.SetTitle(title);
}

// Setup is returned after the switch; that return also covers any value outside the enum, so the
// Setup button is the fallback.
Control* DownloadView::dialogButton(DownloadButton button) const {
    switch (button) {
        case DownloadButton::Start:
            return dialog.control(dialog_item::kStart);
        case DownloadButton::Stop:
            return dialog.control(dialog_item::kStop);
        case DownloadButton::Setup:
            break;
    }
    return dialog.control(dialog_item::kSetup);
}

// Names of the script window's buttons, with the same Setup fallback as dialogButton.
const wchar_t* DownloadView::scriptButton(DownloadButton button) {
    switch (button) {
        case DownloadButton::Start:
            return L"ButtonStart";
        case DownloadButton::Stop:
            return L"ButtonStop";
        case DownloadButton::Setup:
            break;
    }
    return L"ButtonSetup";
}
