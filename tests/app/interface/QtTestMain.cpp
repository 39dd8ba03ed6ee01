#include "tests/app/interface/bridge/ScreenReaderDesktop.h"
#include "tests/support/ProcessDefaults.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <cstdio>

// The interface tests need a QApplication: the tray icon and its menu are widgets. Without a
// display of the test's own they run on Qt's offscreen platform; asked for a screen reader, on a
// desktop of their own where one runs.
int main(int argc, char** argv)
{
    std::unique_ptr<tovrin::interface::testing::ScreenReaderDesktop> desktop;
    if (qEnvironmentVariableIsSet("TOVRIN_TEST_SCREEN_READER")) {
        std::string whyNot;
        desktop = tovrin::interface::testing::ScreenReaderDesktop::start(whyNot);
        if (!desktop) {
            std::fprintf(stderr, "no desktop with a screen reader: %s\n", whyNot.c_str());
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    tovrin::testing::failTestsThatChangeProcessDefaults();
    return RUN_ALL_TESTS();
}
