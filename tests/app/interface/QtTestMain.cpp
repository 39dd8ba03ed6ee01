#include "tests/support/ProcessDefaults.h"

#include <QApplication>
#include <gmock/gmock.h>

// The interface tests need a QApplication: the tray icon and its menu are widgets. Without a
// display of the test's own they run on Qt's offscreen platform.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    tovrin::testing::failTestsThatChangeProcessDefaults();
    return RUN_ALL_TESTS();
}
