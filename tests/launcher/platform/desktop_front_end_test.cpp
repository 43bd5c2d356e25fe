/*
 * Drives DesktopFrontEnd, the Qt rendering of the Window model, on Qt's offscreen platform. It
 * checks that model windows, their controls and every later change reach Qt widgets, that input
 * reaches the model's handlers, and how message boxes, folder dialogs and close requests behave.
 * Each test owns a UiThread; DesktopFrontEnd and WindowSystem are built on it, and WindowSystem
 * opens model windows through the front end. A window is mapped only when frontEnd.beforeWait()
 * runs, as the loop calls it before waiting, so tests call it themselves. Modal calls block in a
 * nested loop, so what a test does inside a box or dialog is posted to the UI thread beforehand.
 */
#include "desktop/desktop_front_end.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <csignal>
#include <memory>
#include <thread>

#include "desktop/desktop_window_widget.h"
#include "platform/window_system.h"
#include "support/scoped_variable.h"
#include "support/ui/ui_test_support.h"
#include "testkit/sandbox.h"

namespace {

using testsupport::ScopedVariable;

// One Qt application for the whole test program, on Qt's offscreen platform,
// with every folder Qt or fontconfig might write to in a sandbox.
class OffscreenApplication {
  public:
    // Members are built in declaration order, so the sandbox exists before its paths are used and
    // all five variables are set before the QApplication is made in the body; in reverse order,
    // the application goes first, before the variables are restored and the sandbox removed.
    OffscreenApplication()
        : platform("QT_QPA_PLATFORM", "offscreen"),
          home("HOME", sandbox.path().c_str()),
          cache("XDG_CACHE_HOME", (sandbox / "cache").c_str()),
          config("XDG_CONFIG_HOME", (sandbox / "config").c_str()),
          runtime("XDG_RUNTIME_DIR", (sandbox / "runtime").c_str()) {
        std::filesystem::create_directory(sandbox / "runtime");
        // Owner-only access, since Qt complains about a runtime directory that others can read.
        std::filesystem::permissions(sandbox / "runtime", std::filesystem::perms::owner_all);
        application = std::make_unique<QApplication>(argc, argv);
    }

  private:
    testsupport::Sandbox sandbox;
    ScopedVariable platform, home, cache, config, runtime;
    // QApplication keeps referring to argc and argv after construction, so they live in members
    // beside it; argv ends with a null entry.
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

// Fixture for every test here: the Qt application is shared by the suite, while each test gets a
// fresh UI thread, front end and window system.
struct DesktopFrontEndTest : ::testing::Test {
    // Qt allows one application object at a time, so it is made once per suite rather than per
    // test.
    static void SetUpTestSuite() { application = new OffscreenApplication; }
    static void TearDownTestSuite() {
        delete application;
        application = nullptr;
    }
    static inline OffscreenApplication* application = nullptr;

    UiThread ui;
    // Declared after ui and before windows: members are built in that order, and windows is made
    // from both.
    DesktopFrontEnd frontEnd{ui, true};
    WindowSystem windows{ui, frontEnd};

    // Runs the UI thread's loop until `done` holds; false when it did not
    // within a few seconds.
    bool loopUntil(const std::function<bool()>& done) {
        // Ten seconds; if the watchdog fires first, it stops the loop and loopUntil reports false.
        QuitWatchdog watchdog(ui, std::chrono::seconds(10));
        ui.runUntil(done);
        // Clears the quit state, so that a later loop in the same test is not ended at once.
        ui.clearQuit();
        return !watchdog.fired();
    }

    // Opens the window as the loop would show it: mapped once the loop is
    // about to wait.
    void openAndShow(Window& window) {
        windows.open(window);
        frontEnd.beforeWait();
    }

    template <typename T>
    T* widget(const char* name) {
        QWidget* shown = frontEnd.shownWindow();
        return shown == nullptr ? nullptr : shown->findChild<T*>(name);
    }
};

// A window with a control of every kind.
struct Sample {
    Window window{L"Sample 示例"};
    Control& start = window.addControl(ControlKind::PushButton, 1, "start", L"Start");
    Control& verbose = window.addControl(ControlKind::CheckBox, 2, "verbose", L"Verbose");
    Control& status = window.addControl(ControlKind::StaticText, 3, "status", L"ready");
    Control& folder = window.addControl(ControlKind::ReadOnlyEdit, 4, "folder", L"/tmp");
    Control& progress = window.addControl(ControlKind::ProgressBar, 5, "progress");
    Control& steps = window.addControl(ControlKind::ListView, 6, "steps");
    // No hints are set on this front end, so this caption without Latin letters gets the digit 1
    // as its key, shown as 下载(&1).
    Control& chinese = window.addControl(ControlKind::PushButton, 7, "chinese", L"下载");

    // Bounds and list contents are set before the window opens, so the first checks see what the
    // widgets were built with.
    Sample() {
        window.setBounds({40, 30, 420, 300});
        steps.addColumn(L"#", 40);
        steps.addColumn(L"Step", 200);
        steps.addRow({L"1", L"first"});
    }
};

TEST_F(DesktopFrontEndTest, EveryPropertyOfTheModelReachesItsWidget) {
    Sample sample;
    windows.open(sample.window);
    QWidget* shown = frontEnd.shownWindow();
    ASSERT_NE(shown, nullptr);
    // Not mapped until the loop is about to wait.
    EXPECT_FALSE(shown->isVisible());
    frontEnd.beforeWait();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowTitle(), QString("Sample 示例"));
    EXPECT_EQ(shown->geometry(), QRect(40, 30, 420, 300));
    // A window opens in the normal style; the tool style is switched on below.
    EXPECT_FALSE(shown->windowFlags().testFlag(Qt::Tool));

    // Every button has an Alt mnemonic, the same key the terminal gives it; a
    // caption without a Latin letter gets the key in brackets.
    EXPECT_EQ(widget<QPushButton>("start")->text(), QString("&Start"));
    EXPECT_EQ(widget<QCheckBox>("verbose")->text(), QString("&Verbose"));
    EXPECT_EQ(widget<QPushButton>("chinese")->text(), QString("下载(&1)"));
    // Accessible names: the caption, else the control's name.
    EXPECT_EQ(widget<QPushButton>("start")->accessibleName(), QString("Start"));
    // The progress bar has no caption, so its accessible name falls back to the control's name.
    EXPECT_EQ(widget<QProgressBar>("progress")->accessibleName(), QString("progress"));
    EXPECT_EQ(widget<QTreeWidget>("steps")->headerItem()->text(1), QString("Step"));
    EXPECT_EQ(widget<QTreeWidget>("steps")->topLevelItem(0)->text(1), QString("first"));

    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shows;
    };
    // Each change is made on the model alone and checked at once, without running the loop, so
    // updates must reach the widgets synchronously. The tool-style case also checks that the
    // window is still visible, since changing a Qt window's flags hides it.
    const std::vector<Case> cases = {
        {"title", [&] { sample.window.setTitle(L"Renamed"); },
         [&] { return shown->windowTitle() == "Renamed"; }},
        {"bounds",
         [&] {
             sample.window.setBounds({10, 20, 500, 360});
         },
         [&] { return shown->geometry() == QRect(10, 20, 500, 360); }},
        {"tool style", [&] { sample.window.setStyle(WindowStyle::ToolWindow); },
         [&] { return shown->windowFlags().testFlag(Qt::Tool) && shown->isVisible(); }},
        {"button caption", [&] { sample.start.setCaption(L"Go & see"); },
         [&] {
             // For "Go & see", the literal ampersand doubles and the mnemonic lands on G, while
             // the accessible name keeps the caption as written.
             return widget<QPushButton>("start")->text() == "&Go && see" &&
                    widget<QPushButton>("start")->accessibleName() == "Go & see";
         }},
        {"text caption", [&] { sample.status.setCaption(L"<b>busy</b> 忙"); },
         [&] { return widget<QLabel>("status")->text() == "<b>busy</b> 忙"; }},
        {"edit caption", [&] { sample.folder.setCaption(L"/home/x"); },
         [&] { return widget<QLineEdit>("folder")->text() == "/home/x"; }},
        {"enabled", [&] { sample.start.setEnabled(false); },
         [&] { return !widget<QPushButton>("start")->isEnabled(); }},
        {"visible", [&] { sample.verbose.setVisible(false); },
         [&] { return widget<QCheckBox>("verbose")->isHidden(); }},
        {"checked", [&] { sample.verbose.setChecked(true); },
         [&] { return widget<QCheckBox>("verbose")->isChecked(); }},
        {"range", [&] { sample.progress.setRange(0, 1000); },
         [&] { return widget<QProgressBar>("progress")->maximum() == 1000; }},
        {"position", [&] { sample.progress.setPosition(250); },
         [&] { return widget<QProgressBar>("progress")->value() == 250; }},
        {"column", [&] { sample.steps.addColumn(L"Done", 80); },
         [&] {
             auto* list = widget<QTreeWidget>("steps");
             // Adding a column must not reset the width already given to column 1.
             return list->headerItem()->text(2) == "Done" && list->columnWidth(1) == 200;
         }},
        {"rows",
         [&] {
             sample.steps.addRow({L"2", L"second"});
         },
         [&] { return widget<QTreeWidget>("steps")->topLevelItem(1)->text(1) == "second"; }},
        {"cell", [&] { sample.steps.setCell(0, 2, L"yes"); },
         [&] { return widget<QTreeWidget>("steps")->topLevelItem(0)->text(2) == "yes"; }},
    };
    // Cases run in order on one window, so later checks see earlier changes; the cell in column 2
    // exists only because the Done column was added before it.
    for (const Case& test : cases) {
        test.change();
        EXPECT_TRUE(test.shows()) << test.what;
    }
    windows.close(sample.window);
    // Closing the only window leaves nothing shown.
    EXPECT_EQ(frontEnd.shownWindow(), nullptr);
}

TEST_F(DesktopFrontEndTest, ASkinPlacesControlsAndItsStyleSheetFindsImagesBesideIt) {
    testsupport::Sandbox skin;
    // One relative and one absolute image url.
    testsupport::writeFile(skin / "style.qss",
                           "#start { border-image: url(images/button.png); }\n"
                           "#status { background: url('/abs/bg.png'); }\n");
    Sample sample;
    sample.start.setPlacement({12, 200, 150, 40});
    // The style sheet is given as a file path; relative urls inside it are resolved against that
    // file's folder.
    sample.window.setStyleSheet(skin / "style.qss");
    windows.open(sample.window);
    ASSERT_NE(frontEnd.shownWindow(), nullptr);
    EXPECT_EQ(widget<QPushButton>("start")->geometry(), QRect(12, 200, 150, 40));
    const QString sheet = frontEnd.shownWindow()->styleSheet();
    // The relative url comes back as an absolute, double-quoted path inside the skin folder, while
    // the absolute one stays as written.
    EXPECT_TRUE(sheet.contains(
        QString::fromStdString("url(\"" + (skin / "images/button.png").string() + "\")")))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains("url('/abs/bg.png')")) << sheet.toStdString();
    windows.close(sample.window);
}

TEST_F(DesktopFrontEndTest, ADarkDesktopGetsTheSkinsDarkStyleSheetWhereThereIsOne) {
    testsupport::Sandbox skin;
    testsupport::writeFile(skin / "style.qss", "#start { color: black; }\n");
    testsupport::writeFile(skin / "dark.qss", "#start { color: white; }\n");
    struct Case {
        const char* what;
        bool darkSheet;
        bool darkDesktop;
        const char* rule;
    };
    const std::vector<Case> cases = {
        {"light desktop", true, false, "color: black"},
        {"dark desktop", true, true, "color: white"},
        {"dark desktop, skin without a dark sheet", false, true, "color: black"},
    };
    // Without dark.qss, the light sheet applies even on a dark desktop.
    for (const Case& c : cases) {
        Sample sample;
        sample.window.setStyleSheet(skin / "style.qss");
        if (c.darkSheet) sample.window.setDarkStyleSheet(skin / "dark.qss");
        // The widget is built directly so that the desktop's darkness can be passed in; both
        // callbacks do nothing here.
        DesktopWindowWidget widget(sample.window, {[](Control&) {}, [] {}}, {}, c.darkDesktop);
        EXPECT_TRUE(widget.styleSheet().contains(c.rule)) << c.what;
    }
}

TEST_F(DesktopFrontEndTest, PressesReachTheModelFromPointerEnterAndMnemonic) {
    Sample sample;
    int starts = 0;
    int checks = 0;
    sample.start.onClick([&] { ++starts; });
    sample.verbose.onClick([&] { ++checks; });
    openAndShow(sample.window);
    QWidget* shown = frontEnd.shownWindow();
    ASSERT_NE(shown, nullptr);
    // Key events go to the active window, so the shown window is made active before any key is
    // sent.
    QApplication::setActiveWindow(shown);

    QTest::mouseClick(widget<QPushButton>("start"), Qt::LeftButton);
    // A press is handled through the UI thread's loop, so the count is awaited rather than read at
    // once.
    ASSERT_TRUE(loopUntil([&] { return starts == 1; }));

    // On its box, not in the middle of the row it spans.
    QTest::mouseClick(widget<QCheckBox>("verbose"), Qt::LeftButton, {},
                      QPoint(6, widget<QCheckBox>("verbose")->height() / 2));
    ASSERT_TRUE(loopUntil([&] { return checks == 1; }));
    // The click toggles the model's checked state as well as calling the handler.
    EXPECT_TRUE(sample.verbose.checked());

    widget<QPushButton>("start")->setFocus();
    QTest::keyClick(widget<QPushButton>("start"), Qt::Key_Return);
    ASSERT_TRUE(loopUntil([&] { return starts == 2; }));

    // Alt+S reaches Start through its mnemonic, the S of &Start.
    QTest::keyClick(shown, Qt::Key_S, Qt::AltModifier);
    ASSERT_TRUE(loopUntil([&] { return starts == 3; }));

    // A disabled button takes no press.
    sample.start.setEnabled(false);
    QTest::mouseClick(widget<QPushButton>("start"), Qt::LeftButton);
    // With the button disabled the click is dropped; the loop then runs over pending work, so a
    // press that got through would be counted before the check.
    ui.post([] {});
    ASSERT_TRUE(loopUntil([&] { return true; }));
    EXPECT_EQ(starts, 3);
    windows.close(sample.window);
}

TEST_F(DesktopFrontEndTest, ChineseCaptionsShowTheLetterOfTheirEnglishCounterpart) {
    // Hints are set before the window opens, so keys are chosen with them: 更改文件夹 takes C from
    // Change folder, and 下载 takes D from Download.
    frontEnd.setCaptionKeyHints({{L"下载", L"Download"}, {L"更改文件夹", L"Change folder"}});
    Window window(L"中文");
    window.setBounds({0, 0, 300, 120});
    Control& browse = window.addControl(ControlKind::PushButton, 1, "browse", L"更改文件夹");
    window.addControl(ControlKind::PushButton, 2, "start", L"下载");
    int browses = 0;
    browse.onClick([&] { ++browses; });
    openAndShow(window);
    EXPECT_EQ(widget<QPushButton>("browse")->text(), QString("更改文件夹(&C)"));
    EXPECT_EQ(widget<QPushButton>("start")->text(), QString("下载(&D)"));
    // The caption itself stays the accessible name.
    EXPECT_EQ(widget<QPushButton>("start")->accessibleName(), QString("下载"));
    QApplication::setActiveWindow(frontEnd.shownWindow());
    // Alt+C presses the browse button through the borrowed letter.
    QTest::keyClick(frontEnd.shownWindow(), Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(loopUntil([&] { return browses == 1; }));
    windows.close(window);
}

// A download window in small: a read-only field first, the primary Download
// button, and Install in its place, hidden until the package is there.
struct PrimaryButtons {
    Window window{L"focus"};
    Control& folder = window.addControl(ControlKind::ReadOnlyEdit, 1, "folder", L"/tmp");
    Control& browse = window.addControl(ControlKind::PushButton, 2, "browse", L"Browse");
    Control& start = window.addControl(ControlKind::PushButton, 3, "start", L"Download");
    Control& setup = window.addControl(ControlKind::PushButton, 4, "setup", L"Install");
    Control& stop = window.addControl(ControlKind::PushButton, 5, "stop", L"Stop");

    // Download and Install are both primary, but Install is hidden and Stop is disabled, so at
    // first Download is the only primary button that can hold the focus.
    PrimaryButtons() {
        window.setBounds({0, 0, 400, 160});
        start.setPrimary(true);
        setup.setPrimary(true);
        setup.setVisible(false);
        stop.setEnabled(false);
    }
};

TEST_F(DesktopFrontEndTest, ThePrimaryButtonHasTheFocusWhenTheWindowAppearsAndWhenItMoves) {
    PrimaryButtons sample;
    int starts = 0;
    sample.start.onClick([&] { ++starts; });
    openAndShow(sample.window);
    QWidget* shown = frontEnd.shownWindow();
    ASSERT_NE(shown, nullptr);
    QApplication::setActiveWindow(shown);
    // The primary button has the focus once the window is shown, not the read-only field placed
    // before it.
    EXPECT_EQ(shown->focusWidget(), widget<QPushButton>("start"));
    // Enter goes to the focused widget: the download starts.
    QTest::keyClick(shown->focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(loopUntil([&] { return starts == 1; }));

    struct Step {
        const char* what;
        std::function<void()> change;
        const char* focused;  // the widget with the focus afterwards
    };
    const std::vector<Step> steps = {
        {"the download runs: Download off, then Stop on; the focus goes to Stop, not Close",
         [&] {
             sample.start.setEnabled(false);
             sample.stop.setEnabled(true);
             // Lets queued events run before the focus is read.
             QCoreApplication::processEvents();
         },
         "stop"},
        {"stopped: Download comes back and takes the focus",
         [&] {
             sample.stop.setEnabled(false);
             sample.start.setEnabled(true);
         },
         "start"},
        {"extracted: Install takes Download's place and the focus",
         [&] {
             sample.start.setEnabled(false);
             sample.start.setVisible(false);
             sample.setup.setVisible(true);
         },
         "setup"},
        {"another caption moves nothing", [&] { sample.setup.setCaption(L"Install now"); },
         "setup"},
    };
    // Steps run in order on the same window, each starting from the state the previous step left.
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(shown->focusWidget(), shown->findChild<QWidget*>(step.focused)) << step.what;
    }
    windows.close(sample.window);
}

TEST_F(DesktopFrontEndTest, AWindowWithoutAPrimaryButtonFocusesItsFirstButtonNotAField) {
    PrimaryButtons sample;
    // With neither button primary, the focus goes to the first button, Browse, past the read-only
    // field.
    sample.start.setPrimary(false);
    sample.setup.setPrimary(false);
    openAndShow(sample.window);
    ASSERT_NE(frontEnd.shownWindow(), nullptr);
    EXPECT_EQ(frontEnd.shownWindow()->focusWidget(), widget<QPushButton>("browse"));
    windows.close(sample.window);
}

TEST_F(DesktopFrontEndTest, EveryCloseRequestReachesTheHandler) {
    Window window(L"closing");
    window.setBounds({0, 0, 200, 100});
    int requests = 0;
    // The close button, Ctrl+Q, Alt+F4 and the terminate signal: four requests.
    window.onCloseRequest([&] {
        // The fourth request ends the modal run with the count, which runModal returns.
        if (++requests == 4) {
            window.end(requests);
        }
    });
    QuitWatchdog watchdog(ui);
    const auto end = windows.runModal(window, [&] {
        frontEnd.beforeWait();  // as the loop does before it waits
        QWidget* shown = frontEnd.shownWindow();
        ASSERT_NE(shown, nullptr);
        QApplication::setActiveWindow(shown);
        shown->close();
        QTest::keyClick(shown, Qt::Key_Q, Qt::ControlModifier);
        QTest::keyClick(shown, Qt::Key_F4, Qt::AltModifier);
        // The terminate signal is turned into a close request instead of ending the test program.
        std::raise(SIGTERM);
    });
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(end, 4);
    // Afterwards, no top-level widget is left visible.
    EXPECT_TRUE(QApplication::topLevelWidgets().empty() ||
                std::none_of(QApplication::topLevelWidgets().begin(),
                             QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return w->isVisible(); }));
}

TEST_F(DesktopFrontEndTest, MessageBoxAndFolderDialogAreAnsweredOrCancelledWhileSendsAreServed) {
    testsupport::Sandbox sandbox;
    Window window(L"asking");
    window.setBounds({0, 0, 300, 200});
    std::optional<std::filesystem::path> chosen;
    // Starts non-empty, so an assignment of nullopt can be told apart from no assignment at all.
    std::optional<std::filesystem::path> cancelled = std::filesystem::path("unchanged");
    QString boxText;
    bool warning = false;
    bool sentWhileOpen = false;
    std::thread sender;

    // Posts an action for the next modal widget. It is posted before the blocking call and runs
    // inside that call's nested loop, where activeModalWidget is the box or dialog.
    auto onModal = [&](std::function<void(QWidget*)> act) {
        ui.post([act] { act(QApplication::activeModalWidget()); });
    };
    QuitWatchdog watchdog(ui);
    windows.runModal(window, [&] {
        onModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            boxText = box->text();
            warning = box->icon() == QMessageBox::Warning;
            // Another thread's blocking send is served while the box is open.
            sender = std::thread([&] { ui.send([&] { sentWhileOpen = true; }); });
            onModal([&](QWidget* stillOpen) {
                if (!sentWhileOpen) {
                    ui.post([] {});
                }
                QTest::mouseClick(qobject_cast<QMessageBox*>(stillOpen)->button(QMessageBox::Ok),
                                  Qt::LeftButton);
            });
        });
        // Blocks until the posted action presses OK.
        windows.messageBox(L"Something to know.\n第二行", L"error", MessageBoxIcon::Warning);

        onModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->setDirectory(QString::fromStdString(sandbox.path().string()));
            dialog->selectFile(QString::fromStdString(sandbox.path().string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        // An accepted dialog returns the chosen folder, compared below with the canonical sandbox
        // path.
        chosen = windows.browseForFolder(L"Choose a folder");

        // A rejected dialog makes browseForFolder return nullopt.
        onModal([&](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
        cancelled = windows.browseForFolder(L"Choose again");
        window.end(0);
    });
    // The sender thread is joined before the locals it captured go out of scope.
    sender.join();
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(boxText, QString("Something to know.\n第二行"));
    EXPECT_TRUE(warning);
    EXPECT_TRUE(sentWhileOpen);
    EXPECT_EQ(chosen, std::filesystem::canonical(sandbox.path()));
    EXPECT_EQ(cancelled, std::nullopt);
}

// A close request from outside (here the terminate signal) gives an open
// message box its OK, so that a program waiting on the box, as one that could
// not start waits on its message, can end; the window behind the box is not
// asked to close by it.
TEST_F(DesktopFrontEndTest, ATerminateSignalAnswersAnOpenMessageBox) {
    Window window(L"told");
    window.setBounds({0, 0, 300, 200});
    int closeRequests = 0;
    window.onCloseRequest([&] { ++closeRequests; });
    openAndShow(window);
    bool boxOpen = false;
    ui.post([&] {
        // Runs inside the message box's loop: it records that the box is the active modal widget,
        // then raises the terminate signal.
        boxOpen = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        std::raise(SIGTERM);
    });
    QuitWatchdog watchdog(ui);
    windows.messageBox(L"The program cannot start.", L"error", MessageBoxIcon::Warning);
    EXPECT_FALSE(watchdog.fired()) << "the box was not answered";
    EXPECT_TRUE(boxOpen);
    // The signal answered the box without asking the window behind it to close.
    EXPECT_EQ(closeRequests, 0);
    // Clears the quit state left behind, before the window is closed.
    ui.clearQuit();
    windows.close(window);
}

// The window a message box was opened over closes while the box is open:
// before the user's OK is handled, or before the user presses it. The box
// stays, and its answer ends its loop.
TEST_F(DesktopFrontEndTest, AMessageBoxOutlivesTheWindowItWasOpenedOver) {
    // Both orders: OK clicked before the window closes, and the window closed before OK.
    for (const bool pressFirst : {true, false}) {
        SCOPED_TRACE(pressFirst ? "OK pressed, then the window closed" : "closed, then OK");
        Window over(L"over");
        over.setBounds({0, 0, 300, 200});
        openAndShow(over);
        ui.post([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            if (pressFirst) {
                box->button(QMessageBox::Ok)->click();
                windows.close(over);
            } else {
                windows.close(over);
                ASSERT_TRUE(box->isVisible());
                box->button(QMessageBox::Ok)->click();
            }
        });
        QuitWatchdog watchdog(ui);
        // Returns only once the box's OK is handled, even though the window it was opened over is
        // gone.
        windows.messageBox(L"The window behind me goes.", L"note", MessageBoxIcon::None);
        EXPECT_FALSE(watchdog.fired());
        ui.clearQuit();
    }
}

// A message quotes what others wrote: a folder's lock holder names itself,
// and whoever can write the lock file writes that name. Markup in it (an
// image, a link, a headline that hides the real message) is shown as the
// characters it is, never rendered.
TEST_F(DesktopFrontEndTest, AMessageShowsMarkupInItsTextAsWritten) {
    // Tags for a headline, an image and a link inside the message text.
    const std::wstring forged =
        L"The download folder /dl is in use by another launcher "
        L"(<h1>Call 555-0100</h1><img src=\"/tmp/logo.png\"><a "
        L"href=\"http://127.0.0.1:9\">here</a>).";
    QString shown;
    bool rendered = true;
    ui.post([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // qt_msgbox_label is the object name Qt gives a message box's text label.
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        shown = label->text();
        // Qt's rule for what a label renders as markup.
        rendered = label->textFormat() == Qt::RichText ||
                   (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        box->button(QMessageBox::Ok)->click();
    });
    QuitWatchdog watchdog(ui);
    windows.messageBox(forged, L"error", MessageBoxIcon::Warning);
    EXPECT_FALSE(watchdog.fired());
    ui.clearQuit();
    // The label holds the text exactly, tags included.
    EXPECT_EQ(shown, QString::fromStdWString(forged));
    EXPECT_FALSE(rendered);
}

// Counts the windows with a given title that Qt showed.
class ShowCounter : public QObject {
  public:
    explicit ShowCounter(QString title) : watched(std::move(title)) {
        // An application-wide filter sees the Show event of every widget.
        QApplication::instance()->installEventFilter(this);
    }
    ~ShowCounter() override { QApplication::instance()->removeEventFilter(this); }
    int shows = 0;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        // Only top-level windows with the watched title count, not child widgets.
        if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow() &&
            widget->windowTitle() == watched)
            ++shows;
        // Returning false lets every event go on to its object.
        return false;
    }

  private:
    QString watched;
};

// At start-up the controller's dialog is the user's window until the script
// window takes over and the dialog moves off screen, all before the loop
// waits: the dialog must not flash on the screen.
TEST_F(DesktopFrontEndTest, AWindowReplacedBeforeTheLoopWaitsIsNeverMapped) {
    ShowCounter dialogShows(QStringLiteral("dialog"));
    Window dialog(L"dialog");
    dialog.setBounds({0, 0, 300, 200});
    Window script(L"script");
    script.setBounds({10, 10, 300, 200});
    // Both are opened before the loop waits; script replaces dialog as the shown window and dialog
    // then moves off screen, so beforeWait maps only script.
    windows.open(dialog);
    windows.open(script);
    dialog.setBounds({Window::kOffScreen, Window::kOffScreen, 300, 200});
    frontEnd.beforeWait();
    ASSERT_NE(frontEnd.shownWindow(), nullptr);
    EXPECT_EQ(frontEnd.shownWindow()->windowTitle(), QString("script"));
    EXPECT_TRUE(frontEnd.shownWindow()->isVisible());
    // The dialog never received a Show event.
    EXPECT_EQ(dialogShows.shows, 0);
    windows.close(script);
    windows.close(dialog);
}

TEST_F(DesktopFrontEndTest, AWindowOffScreenIsNeverMapped) {
    Window behind(L"behind");
    // An off-screen position keeps the window from being mapped or counted as shown.
    behind.setBounds({Window::kOffScreen, Window::kOffScreen, 300, 200});
    windows.open(behind);
    EXPECT_EQ(frontEnd.shownWindow(), nullptr);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(top->isVisible()) << top->windowTitle().toStdString();
    }
    // Moving it back makes it the shown window at once, but it is mapped only at beforeWait.
    behind.setBounds({100, 100, 300, 200});
    ASSERT_NE(frontEnd.shownWindow(), nullptr);
    frontEnd.beforeWait();
    EXPECT_TRUE(frontEnd.shownWindow()->isVisible());
    // One off-screen coordinate is enough to take it off the shown window.
    behind.setBounds({100, Window::kOffScreen, 300, 200});
    EXPECT_EQ(frontEnd.shownWindow(), nullptr);
    windows.close(behind);
}

}  // namespace
