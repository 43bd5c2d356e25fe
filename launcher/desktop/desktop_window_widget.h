// The desktop front-end's top-level window for one window model: every control
// as its native widget, placed where the skin says or laid out in document
// order, kept up to date property by property. The widget never changes the
// model itself: presses and close requests go to the callbacks, which the
// front-end runs later from the UI thread's loop. Internal to the desktop
// front-end. UI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "platform/accelerator_keys.h"
#include "platform/window.h"

class DesktopWindowWidget : public QWidget {
  public:
    struct Callbacks {
        // A push button or check box was pressed by the user.
        std::function<void(Control&)> pressed;
        // The close button, Alt+F4 or Ctrl+Q.
        std::function<void()> closeRequested;
    };

    // `keyHints` must outlive the widget: the keys of captions without a Latin
    // letter (see chooseAccelerators).
    // `dark`: the desktop prefers a dark colour scheme, so the window's dark
    // style sheet is used where it has one.
    DesktopWindowWidget(Window& model, Callbacks callbacks, const CaptionKeyHints& keyHints,
                        bool dark);

    // Shows one change of the model.
    void update(const WindowChange& change);
    // Sets the widget of a pressable control back to the model's state, after
    // the model refused a press.
    void resync(const Control& control);
    // The widget that shows `control`; nullptr for a control of another window.
    QWidget* widgetOf(const Control& control) const;
    // Gives the keyboard focus to the primary button (see primaryButton), also
    // when it has it already; the window then starts with it.
    void focusPrimary();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    QWidget* makeWidget(Control& control);
    void applyWindowProperty(WindowChange::Property property);
    void applyControlProperty(const Control& control, const WindowChange& change);
    void relabelButtons();
    void applyStyleSheet();
    void placeOnScreen();
    // The focus follows the primary button when another one takes over, or
    // when it comes back after being disabled or hidden.
    void followPrimary();
    // The focus had been on `gone`, which can no longer take it.
    void focusAfter(const Control& gone);
    std::vector<Control*> pressables() const;

    Window& model;
    Callbacks callbacks;
    const CaptionKeyHints& keyHints;
    const bool dark;
    Accelerators keysOf;
    const Control* focusedPrimary = nullptr;
    std::map<const Control*, QWidget*> widgets;
};
