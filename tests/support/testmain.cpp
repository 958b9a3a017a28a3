#include "support/testenvironment.h"
#include "zavlite/kcoreapplication.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// Every test runs inside a host application object, as the module does in the suite.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleMock(&argc, argv);
    KCoreApplication app(argc, argv);
    setUpTestProcess(app, argv[0]);
    return RUN_ALL_TESTS();
}
