/*
 * Tests the Window and Control model. Observers hear only of real changes, progress positions stay
 * inside their range, and list cells outside the table are refused. Only visible, enabled buttons
 * and check boxes can be clicked, and controls are found by id or by name. Each fixture window
 * records the property of every change its observer receives.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Property = WindowChange::Property;

struct WindowModelTest : ::testing::Test {
    Window window{L"title"};
    std::vector<Property> changes;
    void SetUp() override {
        // The observer is set before any control is added, so every change made in a test is
        // recorded.
        window.setObserver(
            [this](const WindowChange& change) { changes.push_back(change.property); });
    }
};

TEST_F(WindowModelTest, OnlyRealChangesAreReported) {
    Control& button = window.addControl(ControlKind::PushButton, 1000, "", L"Start");
    // "title" is the title the window was built with, and the caption and enabled state repeat
    // what addControl gave, so none of these three calls is a change.
    window.setTitle(L"title");
    button.setCaption(L"Start");
    button.setEnabled(true);
    EXPECT_TRUE(changes.empty());

    window.setTitle(L"Kestrow");
    button.setEnabled(false);
    // The second identical call adds nothing: only Title, Enabled and Style are expected.
    button.setEnabled(false);
    window.setStyle(WindowStyle::ToolWindow);
    EXPECT_EQ(changes, (std::vector{Property::Title, Property::Enabled, Property::Style}));
}

TEST_F(WindowModelTest, ProgressPositionStaysInsideItsRange) {
    Control& bar = window.addControl(ControlKind::ProgressBar, 1006);
    // The default range tops out at 100, so 150 is held at 100.
    bar.setPosition(150);
    EXPECT_EQ(bar.position(), 100);
    bar.setRange(50, 10);  // ends the wrong way round
    EXPECT_EQ(bar.rangeLow(), 10);
    EXPECT_EQ(bar.rangeHigh(), 50);
    EXPECT_EQ(bar.position(), 50);  // pulled into the new range
    bar.setPosition(-3);
    EXPECT_EQ(bar.position(), 10);
}

TEST_F(WindowModelTest, ListCellsOutsideTheTableAreRefused) {
    Control& list = window.addControl(ControlKind::ListView, 1009);
    list.addColumn(L"序号", 50);
    list.addColumn(L"URL", 550);
    list.addColumn(L"进度", 50);
    // Two cells are given for three columns: the row still gets index 0, and its third cell reads
    // as empty.
    const int row = list.addRow({L"1", L"http://127.0.0.1/a"});
    EXPECT_EQ(row, 0);
    EXPECT_EQ(list.cell(0, 2), L"");  // a cell not given is empty
    EXPECT_TRUE(list.setCell(0, 2, L"42.0%"));
    EXPECT_EQ(list.cell(0, 2), L"42.0%");
    // Only row 0 exists and the columns run 0 to 2, so row 1 and column 3 both fall outside the
    // table.
    EXPECT_FALSE(list.setCell(1, 0, L"no such row"));
    EXPECT_FALSE(list.setCell(0, 3, L"no such column"));
    EXPECT_EQ(list.cell(5, 5), L"");
}

TEST_F(WindowModelTest, OnlyVisibleEnabledButtonsAndCheckBoxesCanBeClicked) {
    struct Case {
        const char* what;
        ControlKind kind;
        bool enabled;
        bool visible;
        bool clicked;
    };
    const std::vector<Case> cases = {
        {"button", ControlKind::PushButton, true, true, true},
        {"check box", ControlKind::CheckBox, true, true, true},
        {"disabled button", ControlKind::PushButton, false, true, false},
        {"hidden button", ControlKind::PushButton, true, false, false},
        {"static text", ControlKind::StaticText, true, true, false},
        {"list view", ControlKind::ListView, true, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        Control& control = window.addControl(test.kind, 1);
        control.setEnabled(test.enabled);
        control.setVisible(test.visible);
        bool handled = false;
        control.onClick([&] { handled = true; });
        // click returns whether the handler ran, so both checks follow the same expected flag.
        EXPECT_EQ(control.click(), test.clicked);
        EXPECT_EQ(handled, test.clicked);
    }
}

TEST_F(WindowModelTest, CheckBoxIsToggledBeforeItsHandlerRuns) {
    Control& box = window.addControl(ControlKind::CheckBox, 1, "shutdown");
    std::vector<bool> seen;
    box.onClick([&] { seen.push_back(box.checked()); });
    // A new check box starts unchecked, so its handler sees true on the first click and false on
    // the second.
    box.click();
    box.click();
    EXPECT_EQ(seen, (std::vector{true, false}));
}

TEST_F(WindowModelTest, ControlsAreFoundByIdAndByName) {
    Control& label = window.addControl(ControlKind::StaticText, -1, "", L"项目");
    Control& start = window.addControl(ControlKind::PushButton, 1000, "ButtonStart");
    EXPECT_EQ(window.control(-1), &label);
    EXPECT_EQ(window.control(1000), &start);
    EXPECT_EQ(window.control("ButtonStart"), &start);
    EXPECT_EQ(window.control(1007), nullptr);
    EXPECT_EQ(window.control("ButtonStop"), nullptr);
    // A control with an empty name takes its id as its label, here "-1".
    EXPECT_EQ(label.label(), "-1");
    EXPECT_EQ(start.label(), "ButtonStart");
}

TEST(WindowPlacement, WindowAtTheFarCornerIsOffScreen) {
    struct Case {
        int left;
        int top;
        bool offScreen;
    };
    const std::vector<Case> cases = {
        {0, 0, false},   {9999, 9999, true},  {9999, 0, true},
        {0, 9999, true}, {9998, 9998, false}, {-200, -50, false},
    };
    for (const Case& test : cases) {
        Window window;
        window.setBounds({test.left, test.top, 100, 100});
        // A left or top of 9999 puts the window off screen, while 9998 and negative positions do
        // not.
        EXPECT_EQ(window.isOffScreen(), test.offScreen) << test.left << "," << test.top;
    }
}

}  // namespace
