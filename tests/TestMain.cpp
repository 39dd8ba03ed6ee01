#include "tests/support/LeftoverProcesses.h"
#include "tests/support/ProcessDefaults.h"

#include <gmock/gmock.h>

// Google Test's own entry point, with every test checked for what it leaves behind in the process
// and every process it leaves running ended.
int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    tovrin::testing::failTestsThatChangeProcessDefaults();
    tovrin::testing::endProcessesLeftByTests();
    return RUN_ALL_TESTS();
}
