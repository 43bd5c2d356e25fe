#include "desktop/desktop_front_end.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <deque>
#include <vector>

#include "desktop/desktop_session.h"
#include "desktop/desktop_window_widget.h"
#include "desktop/qt_ui_blocker.h"
#include "platform/folder_path.h"
#include "platform/signal_watch.h"

namespace {

// QApplication keeps references to its arguments for its whole life.
int applicationArgc = 1;
char applicationName[] = "kestrow";
char* applicationArgv[] = {applicationName, nullptr};

// A message box or the folder dialog, from its start to the end of its loop,
// when the dialog is deleted. Its callback is emptied once answered.
struct Overlay {
    QPointer<QDialog> dialog;
    std::function<void()> acknowledged;
    FolderAnswer answered;
    bool folder = false;
};

}  // namespace

struct DesktopFrontEnd::State {
    State(UiThread& uiThread, const FrontEnd& owner) : ui(uiThread), frontEnd(owner) {
        if (QApplication::instance() == nullptr) {
            ownApplication = std::make_unique<QApplication>(applicationArgc, applicationArgv);
        }
    }

    UiThread& ui;
    const FrontEnd& frontEnd;
    std::unique_ptr<QApplication> ownApplication;
    QtUiBlocker blocker;
    std::unique_ptr<SignalWatch> signals;
    Window* window = nullptr;
    bool shown = false;
    std::unique_ptr<DesktopWindowWidget> widget;
    // What the user did, with the window it was done to (nullptr: an
    // overlay's answer, which no change of window may drop).
    struct Action {
        const Window* target = nullptr;
        std::function<void()> run;
    };
    std::deque<Action> pending;
    std::vector<Overlay> overlays;
    QString desktopEntry = QStringLiteral("kestrow");
    std::unique_ptr<DesktopSession> desktopSession;

    // Made on first use: a window without a dark style sheet, a launcher
    // that neither finishes nor downloads, never asks the session bus.
    DesktopSession& session() {
        if (!desktopSession) {
            desktopSession =
                std::make_unique<DesktopSession>(QDBusConnection::sessionBus(), desktopEntry);
        }
        return *desktopSession;
    }

    // Qt's handlers only queue what the user did; the loop runs it.
    void later(const Window* target, std::function<void()> action) {
        pending.push_back({target, std::move(action)});
    }

    // The window goes: what the user did to it is not done to another, and its
    // open dialogs become windows of their own instead of going with it.
    void forget(const Window* gone) {
        if (gone != nullptr) {
            std::erase_if(pending, [gone](const Action& action) { return action.target == gone; });
        }
        for (Overlay& overlay : overlays) {
            if (overlay.dialog != nullptr && overlay.dialog->parentWidget() == widget.get()) {
                overlay.dialog->setParent(nullptr, overlay.dialog->windowFlags());
                overlay.dialog->show();
            }
        }
        widget.reset();
    }

    void build(Window& model) {
        DesktopWindowWidget::Callbacks callbacks;
        callbacks.pressed = [this, &model](Control& control) {
            later(&model, [this, &model, &control] {
                if (window == &model && !control.click() && widget) {
                    widget->resync(control);
                }
            });
        };
        callbacks.closeRequested = [this, &model] {
            later(&model, [this, &model] {
                if (window == &model) {
                    model.requestClose();
                }
            });
        };
        const bool dark = !model.darkStyleSheet().empty() && session().prefersDark();
        widget = std::make_unique<DesktopWindowWidget>(model, std::move(callbacks),
                                                       frontEnd.captionKeyHints(), dark);
    }

    QWidget* dialogParent() const { return shown ? widget.get() : nullptr; }

    void acknowledge(QDialog* dialog) {
        for (Overlay& overlay : overlays) {
            if (overlay.dialog == dialog && overlay.acknowledged) {
                std::exchange(overlay.acknowledged, nullptr)();
                return;
            }
        }
    }

    void answer(QDialog* dialog, std::optional<std::filesystem::path> folder) {
        for (Overlay& overlay : overlays) {
            if (overlay.dialog == dialog && overlay.answered) {
                std::exchange(overlay.answered, nullptr)(std::move(folder));
                return;
            }
        }
    }

    // A close request from outside answers the box or dialog on top first (a
    // message box gets its OK, a folder question is cancelled): a program that
    // waits on it, as one that could not start waits on its message, can then
    // go on and end.
    void askToClose() {
        if (!overlays.empty()) {
            const Overlay& top = overlays.back();
            if (top.folder && top.answered) {
                answer(top.dialog, std::nullopt);
                return;
            }
            if (!top.folder && top.acknowledged) {
                acknowledge(top.dialog);
                return;
            }
        }
        if (window != nullptr) {
            window->requestClose();
        }
    }
};

DesktopFrontEnd::DesktopFrontEnd(UiThread& ui, bool closeOnSignals)
    : state(std::make_unique<State>(ui, *this)) {
    ui.setBlocker(&state->blocker);
    ui.addEventSource(this);
    if (closeOnSignals) {
        state->signals = std::make_unique<SignalWatch>(
            std::vector{SignalWatch::Signal::Interrupt, SignalWatch::Signal::Terminate},
            [this](SignalWatch::Signal) { state->askToClose(); });
        ui.addEventSource(state->signals.get());
    }
}

DesktopFrontEnd::~DesktopFrontEnd() {
    if (state->signals) {
        state->ui.removeEventSource(state->signals.get());
    }
    state->ui.removeEventSource(this);
    state->ui.setBlocker(nullptr);
    for (Overlay& overlay : state->overlays) {
        delete overlay.dialog.data();
    }
    state->overlays.clear();
    state->widget.reset();
}

void DesktopFrontEnd::userWindowChanged(Window* newWindow, bool onScreen) {
    if (newWindow != state->window) {
        state->forget(state->window);
        state->window = newWindow;
        if (newWindow != nullptr) {
            state->build(*newWindow);
        }
    }
    state->shown = newWindow != nullptr && onScreen;
    if (state->widget && !state->shown) {
        state->widget->hide();
    }
}

void DesktopFrontEnd::beforeWait() {
    // Mapped only once the loop has nothing left to do: a window that another
    // replaces at once (the dialog under the script window at start-up) never
    // flashes on the screen.
    if (state->widget && state->shown && !state->widget->isVisible()) {
        state->widget->show();
        state->widget->raise();
        state->widget->activateWindow();
        state->widget->focusPrimary();
    }
}

void DesktopFrontEnd::bringForward() {
    QWidget* shown = shownWindow();
    if (shown == nullptr || !shown->isVisible()) {
        return;
    }
    shown->setWindowState((shown->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    shown->raise();
    shown->activateWindow();
}

void DesktopFrontEnd::userWindowUpdated(const WindowChange& change) {
    if (state->widget) {
        state->widget->update(change);
    }
}

void DesktopFrontEnd::beginMessageBox(const MessageBoxText& box,
                                      std::function<void()> acknowledged) {
    const auto icon =
        box.icon == MessageBoxIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon;
    auto* dialog =
        new QMessageBox(icon, QString::fromStdWString(box.caption),
                        QString::fromStdWString(box.text), QMessageBox::Ok, state->dialogParent());
    // Message texts carry what others wrote (a lock holder's name, a
    // server's words): shown as written, never as markup with images or links.
    dialog->setTextFormat(Qt::PlainText);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, [this, dialog] {
        state->later(nullptr, [this, dialog] { state->acknowledge(dialog); });
    });
    state->overlays.push_back({dialog, std::move(acknowledged), nullptr, false});
    dialog->show();
}

void DesktopFrontEnd::beginFolderDialog(const std::wstring& title, FolderAnswer answered) {
    auto* dialog = new QFileDialog(state->dialogParent(), QString::fromStdWString(title));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QDialog::finished, [this, dialog](int result) {
        std::optional<std::filesystem::path> folder;
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            // Only an existing folder counts, as an absolute path.
            folder = resolveFolder(dialog->selectedFiles().first().toStdString());
        }
        state->later(nullptr, [this, dialog, folder] { state->answer(dialog, folder); });
    });
    state->overlays.push_back({dialog, nullptr, std::move(answered), true});
    dialog->show();
}

void DesktopFrontEnd::endOverlay() {
    if (state->overlays.empty()) {
        return;
    }
    QDialog* dialog = state->overlays.back().dialog.data();
    state->overlays.pop_back();
    if (dialog != nullptr) {
        QObject::disconnect(dialog, nullptr, nullptr, nullptr);
        delete dialog;
    }
}

void DesktopFrontEnd::notify(const std::wstring& summary, const std::wstring& body) {
    QWidget* shown = shownWindow();
    if (shown != nullptr && shown->isActiveWindow()) {
        return;
    }
    state->session().notify(QString::fromStdWString(summary), QString::fromStdWString(body),
                            [this] { state->later(nullptr, [this] { bringForward(); }); });
}

void DesktopFrontEnd::showTaskbarProgress(std::optional<double> fraction) {
    state->session().showProgress(fraction);
}

void DesktopFrontEnd::setDesktopEntry(const std::string& id) {
    state->desktopEntry = QString::fromStdString(id);
    QGuiApplication::setDesktopFileName(state->desktopEntry);
}

ScreenMetrics DesktopFrontEnd::screen() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return FrontEnd::screen();
    }
    const QRect size = primary->geometry();
    const QRect work = primary->availableGeometry();
    const QPoint pointer = QCursor::pos(primary);
    ScreenMetrics metrics;
    metrics.width = size.width();
    metrics.height = size.height();
    metrics.workArea = {work.left(), work.top(), work.width(), work.height()};
    metrics.pointerX = pointer.x();
    metrics.pointerY = pointer.y();
    return metrics;
}

bool DesktopFrontEnd::dispatchNext() {
    if (state->pending.empty()) {
        return false;
    }
    auto action = std::move(state->pending.front().run);
    state->pending.pop_front();
    action();
    return true;
}

QWidget* DesktopFrontEnd::shownWindow() const {
    return state->shown ? state->widget.get() : nullptr;
}
