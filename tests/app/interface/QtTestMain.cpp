#include "tests/app/interface/bridge/ScreenReaderDesktop.h"
#include "tests/support/LeftoverProcesses.h"
#include "tests/support/ProcessDefaults.h"

#include <QApplication>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

// The interface tests need a QApplication: the tray icon and its menu are widgets. Without a
// display of the test's own they run on Qt's offscreen platform; with --screen-reader, on a
// desktop of their own where a screen reader runs.
int main(int argc, char** argv)
{
    std::unique_ptr<tovrin::interface::testing::ScreenReaderDesktop> desktop;
    if (std::find(argv + 1, argv + argc, std::string_view("--screen-reader")) != argv + argc) {
        std::string whyNot;
        desktop = tovrin::interface::testing::ScreenReaderDesktop::start(whyNot);
        if (!desktop) {
            std::fprintf(stderr, "no desktop with a screen reader: %s\n", whyNot.c_str());
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The software renderer: the GL driver on llvmpipe is unloaded at exit with allocations
        // the leak check cannot name.
        qputenv("QT_QUICK_BACKEND", "software");
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    tovrin::testing::failTestsThatChangeProcessDefaults();
    tovrin::testing::endProcessesLeftByTests();
    return RUN_ALL_TESTS();
}
