#include "tests/support/ProcessDefaults.h"

#include <gmock/gmock.h>

// Google Test's own entry point, with every test checked for what it leaves behind in the process.
int main(int argc, char** argv)
{
    ::testing::InitGoogleMock(&argc, argv);
    tovrin::testing::failTestsThatChangeProcessDefaults();
    return RUN_ALL_TESTS();
}
